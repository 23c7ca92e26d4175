#pragma once
// "Fingerprint Configuration": pushes the date and time, template and user
// commands and a few device options to every active fingerprint clock of the
// poll list in one run. Apply is refused while a session or host mode holds
// the SDK control, and disabled during its own run; a clock whose commands
// fail is disconnected and logged, and the run goes on with the next; a stop
// of the program ends it after the clock in hand. The status window shows each
// clock's outcome, and the event log has a row for each.
#include <QWidget>
#include <memory>
#include <string>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class ClockEntry;
class ClockEntryCollection;
class Kx7Clock;

class ZKConfiguration : public QWidget {
  public:
    explicit ZKConfiguration(QWidget* parent = nullptr);
    ~ZKConfiguration() override;

    void BtnApply_Click();
    void BtnCancel_Click() { close(); }
    void ChkDate_Click();
    void chkTemplate_Click();
    void chkMisc_Click();

    QGroupBox* FrameDate;
    QCheckBox* ChkDate;
    QRadioButton* OptTimeSource[2];
    QLineEdit* TimeOffset;
    QLineEdit* TimeSet;
    QLabel* Label5;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;

    QGroupBox* Frame1;
    QCheckBox* chkTemplate;
    QCheckBox* chkAssignNames;
    QCheckBox* chkClearAdmin;
    QCheckBox* chkImportAll;
    QCheckBox* chkBackup;
    QCheckBox* chkRestore;
    QCheckBox* chkRemove;

    QGroupBox* Frame2;
    QCheckBox* chkMisc;
    QLabel* Label1;
    QLineEdit* txtDupLockout;
    QLabel* Label2;
    QCheckBox* chkUseLongID;
    QLabel* Label3;
    QLineEdit* txtIDMaxDigits;
    QCheckBox* chkRequirePunchType;
    QCheckBox* chkReset;
    QCheckBox* chkDefaults;
    QCheckBox* chkClearData;

    QPushButton* BtnApply;
    QPushButton* BtnCancel;

  private:
    // Connects, applies and disconnects; the clock's outcome for the status window and the log.
    std::string ApplyToEntry(const ClockEntry& entry);
    void ApplyToClock(Kx7Clock& clock);
    void ApplyDateTime(Kx7Clock& clock);
    void ApplyTemplates(Kx7Clock& clock);
    void ApplyMiscellaneous(Kx7Clock& clock);
    void ApplyLongID(Kx7Clock& clock);
    void ApplyRequirePunchType(Kx7Clock& clock);

    std::shared_ptr<ClockEntryCollection> clocks_;
};

}  // namespace qv
