#pragma once
// What the test main windows share: the lines written to the communications
// window and its view, the status panel and the send light, kept for the
// test to read. The rest of the window is the test's own.
#include <string>
#include <vector>

#include "core/IMainView.h"
#include "core/IMainWindow.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"

namespace qv::test {

class RecordingMainWindow : public IMainWindow, public IMainView {
  public:
    // --- what happened ---
    std::vector<std::string> lines;
    // The communications window as it reads: a line ends with CR LF, a piece
    // written to the screen does not.
    std::string display;
    std::string status;
    std::vector<int> sendLights;

    bool HasLine(const std::string& text) const { return CountLines(text) != 0; }
    int CountLines(const std::string& text) const {
        int count = 0;
        for (const auto& l : lines) count += l.find(text) != std::string::npos;
        return count;
    }

    // --- IMainWindow ---
    void AppendDisplay(const std::string& text) override { lines.push_back(text); }
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        lines.push_back(values.empty() ? format : classlib::CompositeFormatList(format, values));
        display += lines.back() + "\r\n";
    }
    void WriteScreen(const std::string& format, const std::vector<classlib::Variant>& values) override {
        lines.push_back(values.empty() ? format : classlib::CompositeFormatList(format, values));
        display += lines.back();
    }
    bool IsShown() const override { return true; }
    std::string StatusCaption() const override { return status; }
    void SetStatusCaption(const std::string& caption) override { status = caption; }
    void RepaintStatus() override {}
    void SetSendLight(int value) override { sendLights.push_back(value); }
    IMainView* View() override { return this; }

    // --- IMainView ---
    void WriteLine(const std::vector<classlib::Variant>& values) override {
        lines.push_back(values.empty() ? ""
                                       : classlib::CompositeFormatList(classlib::CStr(values[0]),
                                                                       {values.begin() + 1, values.end()}));
    }
    void WriteText(const std::string& text, const std::vector<classlib::Variant>&) override {
        lines.push_back(text);
    }
    void SetError() override {}
    void ClearError() override {}
};

}  // namespace qv::test
