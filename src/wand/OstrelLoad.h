#pragma once
// "Searching for Scanners...": the small modal window in which the wand
// download session runs. It starts the session when it is first shown and
// closes itself at its end; the engine's status texts arrive in Text1, whose
// progress texts move the gauge.
#include <QDialog>
#include <memory>

#include "wand/WandLoadSession.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace qv {

class IWandEngine;

class OstrelLoad : public QDialog {
  public:
    // The session reads its levels and update boxes through `view`; the
    // window fills in Label1 and Text1.
    OstrelLoad(IWandEngine& engine, WandLoadSession::View view, std::filesystem::path folder,
               QWidget* parent = nullptr);

    // The whole session, then the window closes.
    void RunDownload();
    // The engine replaced Text1's text.
    void Text1_Change();

    QLabel* Label1;
    QLabel* PctComplete;
    QProgressBar* Gauge1;
    QLineEdit* Text1;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::unique_ptr<WandLoadSession> session_;
    bool started_ = false;
};

}  // namespace qv
