/*
 * Opens the current company's clock database for the transfer and turns the outcome into a yes or
 * no for the polling loop. The exception's type and number choose the event log title, and the
 * same failure is then shown in the main window, if there is one.
 */
#include "records/OpenDatabaseForClock.h"

#include <string>

#include "core/Globals.h"
#include "common/ItemNotFoundException.h"
#include "core/MainWindow.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "records/TransferDatabase.h"

namespace qv {

namespace {

// Without a main window the line is dropped, so the step also runs where no window is set.
void Log(const std::string& format, const std::string& value) {
    if (IMainWindow* window = MainWindow::Get()) window->LogLine(format, {classlib::Variant(value)});
}

}  // namespace

bool OpenDatabaseForClock() {
    try {
        Log("Opening Database for Clock Name {0}", Globals::CompanyClockName);
        Transfer::ClockDatabase = Transfer::OpenClockDatabase(Globals::CompanyClockName);
        return true;
    } catch (const classlib::Exception& error) {
        std::string message = error.Message();
        const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&error);
        if (runtime && runtime->Number() == 53) {
            const auto name = error.Data().find("FileName");
            // The missing file's name travels in the exception's data; without that entry the
            // message text takes its place.
            const std::string file = name != error.Data().end() ? name->second : message;
            Globals::WriteEventLog("File not found", file);
            message = "file not found '" + file + "'";
        } else if (dynamic_cast<const ItemNotFoundException*>(&error)) {
            Globals::WriteEventLog("Clock name not found", message);
        } else {
            Globals::WriteEventLog("System error", message);
        }
        Log("Error: {0}", message);
        if (IMainWindow* window = MainWindow::Get()) window->ShowError();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qv
