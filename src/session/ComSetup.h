#pragma once
// "Communications - Setup": the modal window in which the administrator
// chooses the terminal type, the transmission method and port, the automatic
// start with its begin and end times, the modem strings and pauses, the
// terminal count, the LAN pause, the output version, the destination company
// and the data root folder. Save puts them into the settings at once and
// writes the parameter file; Cancel changes nothing.
#include <QDialog>
#include <filesystem>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class ComSetup : public QDialog {
  public:
    // The destination company named in the parameter file, kept apart from
    // Globals::CurrentCompany (which the session loops move to the company
    // of the clock in hand). The main window sets it when it reads the file;
    // Save renews it.
    static inline std::string DestinationCompany;
    // Where Save writes the parameter file (ParameterFile::DefaultPath when empty).
    static inline std::filesystem::path ParameterFilePath;

    struct Modem {
        std::string name;
        std::string initString;
    };

    // "modems.txt" in the program folder.
    static std::filesystem::path ModemsFilePath();
    // The name and string pairs of a modem file; a missing file or a file
    // that ends inside a pair raises RuntimeError (53 or 62).
    static std::vector<Modem> ReadModems(const std::filesystem::path& path);

    explicit ComSetup(QWidget* parent = nullptr);

    // What leaving the fields does.
    void BeginTime_LostFocus() { TimeField_LostFocus(*BeginTime); }
    void EndTime_LostFocus() { TimeField_LostFocus(*EndTime); }
    // False (after the message) when the count is outside 1 to 96.
    bool TermCount_LostFocus();
    void ModemCombo_Click();
    void CompanyDatabaseBrowse();
    // What "..." proposes: "company3.mdb" in the folder of the data root field.
    std::string ProposedCompanyDatabase() const;
    void Save();
    void Help();

    QComboBox* cboClockTypes;
    std::vector<QRadioButton*> CommOption;  // indexes 1 to 5, 0 unused
    QLineEdit* TermCount;
    QComboBox* cboComPort;
    std::vector<QRadioButton*> AutoStartSelect;  // indexes 1 to 3, 0 unused
    QLineEdit* BeginTime;
    QLineEdit* EndTime;
    QCheckBox* chkAutoShutdown;
    QComboBox* ModemCombo;
    QLineEdit* InitializeStr;
    std::vector<QLineEdit*> PauseSec;  // indexes 0 and 1
    QLineEdit* txtLANmsDelay;
    QComboBox* VersionControl;
    QComboBox* ClockName;
    QLineEdit* txtCompanyDatabase;
    QPushButton* cmdCompanyDBbrowse;
    QPushButton* Command1;
    QPushButton* SaveButton;
    QPushButton* CloseButton;
    QPushButton* HelpButton;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Build();
    void Load();
    void LoadModems();
    void LoadCompanies();
    void TimeField_LostFocus(QLineEdit& field);

    std::vector<Modem> modems_;
    // The destination that is not in the company list, shown as the last entry.
    std::string unlistedDestination_;
};

}  // namespace qv
