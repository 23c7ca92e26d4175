/*
 * Passes the session's text, End action and pointer state to the main window. Window() is asked
 * afresh on every call and nothing is kept here, so a window registered or removed between two
 * calls counts from the next one.
 */
#include "session/SessionOutput.h"

#include "core/MainWindow.h"
#include "platform/classlib/VbDate.h"

namespace qv {

IMainWindow* SessionOutput::Window() {
    return MainWindow::Get();
}

void SessionOutput::LogLineNow(const std::string& format) {
    WriteLine(format, {classlib::Variant(classlib::Now())});
}

void SessionOutput::WriteLine(const std::string& format, const std::vector<classlib::Variant>& values) {
    if (auto* window = Window()) window->LogLine(format, values);
}

void SessionOutput::Status(const std::string& caption) {
    if (auto* window = Window()) window->SetStatusCaption(caption);
}

void SessionOutput::End() {
    if (auto* window = Window()) window->EndButton_Click();
}

void SessionOutput::BusyPointer(bool busy) {
    if (auto* window = Window()) window->SetBusyPointer(busy);
}

}  // namespace qv
