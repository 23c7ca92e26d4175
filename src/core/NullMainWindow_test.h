/*
 * Commands are swallowed and readings answer with fixed values: a shown window, an empty caption,
 * no received text. Nothing written is kept, so StatusCaption stays empty after SetStatusCaption,
 * and code that compares the two sets its caption each time.
 */
#pragma once
// A main window for tests that does nothing; a test overrides what it watches.
#include <string>
#include <vector>

#include "core/IMainWindow.h"
#include "platform/classlib/Exception.h"

namespace qv::test {

class NullMainWindow : public IMainWindow {
  public:
    void AppendDisplay(const std::string&) override {}
    void LogLine(const std::string&, const std::vector<classlib::Variant>&) override {}
    void WriteScreen(const std::string&, const std::vector<classlib::Variant>&) override {}
    void ShowError() override {}
    bool IsShown() const override { return true; }
    std::string StatusCaption() const override { return ""; }
    void SetStatusCaption(const std::string&) override {}
    void RepaintStatus() override {}
    void OpenFile() override {}
    void EndCall() override {}
    void EndButton_Click() override {}
    // A reference has to name a real port and there is none here, so code that reaches for it
    // fails at once unless the test overrides this.
    serial::ISerialPort& Comm1() override { throw classlib::InvalidOperationException(); }
    void CommPut(const std::string&) override {}
    std::string CommGet() override { return ""; }
    std::string CommGetText(int, int) override { return ""; }
    void InitModem() override {}
};

}  // namespace qv::test
