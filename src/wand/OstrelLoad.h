#pragma once
// "Searching for Scanners...": the small window in which the wand download
// session runs. Run() shows it and runs the session, then it closes itself;
// Text1 says the step under way in words and the session moves the gauge.
// Its Cancel and its close stop the download. Meanwhile the other windows
// take no clicks or keys, but for the main window's Exit, yet their close
// still reaches them (a modal window would swallow it), so the set-up
// window's close, the main window's close and Exit stop the download too.
#include <QDialog>
#include <memory>
#include <string>

#include "wand/WandLoadSession.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qv {

class IWandEngine;

class OstrelLoad : public QDialog {
  public:
    // The main window's status line while the download runs.
    static constexpr const char* kStatusWhileRunning =
        "Downloading to the wands: Cancel or Escape in its window, or Exit, stops the download.";

    // The session reads its levels and update boxes through `view`; the
    // window fills in Label1 and Text1.
    OstrelLoad(IWandEngine& engine, WandLoadSession::View view, std::filesystem::path folder,
               QWidget* parent = nullptr);

    // Shows the window, runs the whole session, then the window closes.
    void Run();
    // The whole session, then the window closes.
    void RunDownload();
    bool Running() const { return running_; }
    // Stops the download under way; `by` is named in the row of where it ended.
    void Cancel(const std::string& by);
    // The engine replaced Text1's text.
    void Text1_Change();
    void cmdCancel_Click();

    QLabel* Label1;
    QPushButton* cmdCancel;
    QLabel* PctComplete;
    QProgressBar* Gauge1;
    QLineEdit* Text1;

    // Escape and the close box: the download's Cancel while it runs, each
    // named as it was.
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::unique_ptr<WandLoadSession> session_;
    bool running_ = false;
};

}  // namespace qv
