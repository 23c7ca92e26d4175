#pragma once
// "Pellium Prompts", the wand set-up window: the six prompt levels, the
// update options and Swipe & Go, all held by the settings manager; the
// program's transmission method and serial port; and the start of a wand
// download session. Shown modeless from the main window's "Prompts..." item.
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "wand/PromptFiles.h"
#include "wand/WandLoadSession.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace qv {

class clsClockMgr;
class IWandEngine;
class OstrelLoad;

class frmDownLoad : public QWidget {
  public:
    // Files (settings, template, program files) lie in the folder; the
    // program folder when empty.
    explicit frmDownLoad(QWidget* parent = nullptr, std::filesystem::path folder = {});
    ~frmDownLoad() override;

    // The engine of the download session; the loaded library unless set.
    IWandEngine* Engine = nullptr;
    // The program file picker (frmSelectFile unless set): the chosen name or empty.
    std::function<std::string(const std::string& pattern)> SelectFile;

    // Releases a manager still held from before Exit (its question first),
    // then makes a new one and fills the controls.
    void Form_Load();
    void cmdAction_Click(int index);
    void mnuExit_Click();
    void mnuSerial_Click();
    void mnuModem_Click();
    void mnuCOM_Click(int index);
    void mnuDischarge_Click();

    // What the download session reads of the window.
    PromptFiles::Inputs PromptInputs() const;
    clsClockMgr* Manager() const { return manager_.get(); }

    std::array<QLineEdit*, 6> Text1{};
    std::array<QLineEdit*, 5> Text2{};
    std::array<QCheckBox*, 6> Check3D1{};
    QCheckBox* CheckPgm;
    QCheckBox* CheckPmpt;
    QCheckBox* CheckTime;
    std::array<QRadioButton*, 4> Option1{};
    std::array<QPushButton*, 5> cmdAction{};
    QLabel* lblVersion;
    QAction* mnuSerial;
    QAction* mnuModem;
    QAction* mnuTCP;
    std::array<QAction*, 5> mnuCOM{};

  protected:
    void showEvent(QShowEvent* event) override;
    // During a download: stops it, and closes once it has returned.
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void Text1_Change(int index);
    void Text2_Change(int index);
    void Option1_Click(int index);
    void StartDownload();
    void ShowFailure(const std::exception& failure);

    std::filesystem::path folder_;
    std::unique_ptr<clsClockMgr> manager_;
    // Set by Exit: the next showing loads anew.
    bool exited_ = false;
    bool loaded_ = false;
    // The download's window while one runs; a close asked meanwhile.
    OstrelLoad* download_ = nullptr;
    bool closeWhenDone_ = false;
};

}  // namespace qv
