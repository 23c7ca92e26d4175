#pragma once
// "Searching for Scanners": the battery-discharge dialog. Its discharge step
// has no action here, so it closes itself as soon as it is active.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qv {

class OstrelDischarge : public QDialog {
  public:
    explicit OstrelDischarge(QWidget* parent = nullptr);

    bool Cancelled() const { return cancelled_; }
    void Check1_Click();
    void cmdCancel_Click() { cancelled_ = true; }

    QLabel* Label1;
    QPushButton* cmdCancel;
    QCheckBox* Check1;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool cancelled_ = false;
};

}  // namespace qv
