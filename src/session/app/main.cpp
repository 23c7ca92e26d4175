// qvcomm: the communications program. Its whole command line names the
// working folder; without one the installation's data folder is used.
#include <QApplication>
#include <string>

#include "core/InstallInformation.h"
#include "platform/classlib/WaitCount.h"
#include "session/modStartup.h"

int main(int argc, char** argv) {
    // A stop before its handler exists waits for the start-up to serve it.
    qv::modStartup::HoldStopSignals();
    QApplication app(argc, argv);
    qv::modStartup::SetUpApplication(QVCOMM_VERSION);

    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    qv::InstallInformation::SetCommandLine(commandLine);
    const int status = qv::modStartup::Main();
    // The session is over and its files closed: the watch on the window's
    // waits ends with it. The process's own exit (global destructors, the
    // application's teardown) is bounded by the stop's 5 seconds, not by it.
    classlib::ArmWatch("");
    return status;
}
