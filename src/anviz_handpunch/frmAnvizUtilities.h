#pragma once
// "Form1", the Anviz utilities window: applies maintenance actions to every
// Anviz clock selected in the poll list, one clock after the other: date and
// time, templates between the clocks and the clock database, administrator
// privileges, users, and clock options. Each status line follows its action;
// a False result adds " - failed", and an error of a driver or the template
// store is written as "Error: {0}", that clock disconnected, and Apply goes on
// with the next clock. PINs and templates never reach the status box. A stop
// of the program is read before each clock and each action: the clock in
// hand is disconnected, no other is begun, and the status box and the event
// log name each clock not done.
#include <QWidget>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class AnvizClock;

class frmAnvizUtilities : public QWidget {
  public:
    explicit frmAnvizUtilities(QWidget* parent = nullptr);

    void cmdApply_Click();

    QCheckBox* chkChangeTime;
    QRadioButton* OptTimeSource[2];
    QLineEdit* TimeOffset;
    QLineEdit* TimeSet;
    QCheckBox* chkTemplate;
    QCheckBox* chkClearAdmin;
    QCheckBox* chkImportAll;
    QCheckBox* chkRemove;
    QCheckBox* chkRestore;
    QCheckBox* chkOptions;
    QCheckBox* chkSetDateTimeFormats;
    QComboBox* cboDateFormats;
    QComboBox* cboTimeFormats;
    QComboBox* cboAllowWorkCodes;
    QComboBox* cboAutoImproveFingerprints;
    QLineEdit* txtDuplicatePrevention;
    QLineEdit* txtSleepTime;
    QPlainTextEdit* txtStatus;
    QPushButton* cmdApply;
    QPushButton* cmdCancel;

  private:
    // False once the program is stopping (read after a turn of the message loop).
    bool Going();
    void FillCombos();
    void EnableGroup(bool enabled, const std::string& group);
    void AddStatus(const std::string& format, const std::vector<classlib::Variant>& values = {});
    // The actions of the checked groups on one connected clock.
    void Serve(AnvizClock& clock);
    void ChangeTime(AnvizClock& clock);
    void ManageTemplates(AnvizClock& clock);
    void SetOptions(AnvizClock& clock);

    bool stopped_ = false;
};

}  // namespace qv
