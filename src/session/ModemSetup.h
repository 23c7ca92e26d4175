#pragma once
// "Pellium Remote Modem Setup / US Robotics": programs a remote site's modem,
// connected to the PC's serial port, with the number it is to dial, whether
// to dial it at power-up, and writes that into the modem's stored profile.
// It refuses while the port is open, so that it never takes over the port of
// a running session. A stop of the program ends it at the modem's next answer.
#include <QWidget>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class ModemSetup : public QWidget {
  public:
    static constexpr const char* kErrorTitle = "Unexpected Error Setting up Modem";

    explicit ModemSetup(QWidget* parent = nullptr);

    // "OK": programs the modem.
    void Ok();

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* txtPhone;
    QCheckBox* chkPowerUp;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QLabel* txtSetting;
    QLabel* txtSuccess;
    QLabel* txtFailure;

  private:
    // Up to three readings of the second modem pause each, until "OK"; false at once on a stop.
    // A modem that does not say OK is a failure, told with what it said to the command.
    bool WaitForOk(const std::string& command);
    // "Failure" with its cause and the port, a line in the communications window and an event row.
    void Fail(const std::string& cause);
    void SetBusy(bool busy);
};

}  // namespace qv
