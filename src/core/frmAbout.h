#pragma once
// The about box: the product, what it does, and the program's version.
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace qv {

class frmAbout : public QDialog {
  public:
    explicit frmAbout(QWidget* parent = nullptr);

    // "Version " and the program's major, minor and revision numbers.
    static std::string VersionText();
    // There is no system information program to start here; the box says so.
    void StartSysInfo();

    QLabel* picIcon;
    QLabel* lblTitle;
    QLabel* lblDescription;
    QLabel* lblVersion;
    QLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;
};

}  // namespace qv
