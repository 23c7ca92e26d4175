#pragma once
// The main window as the HandPunch loops use it in tests: its serial port
// operations over a fake line, the status lines and captions it was shown, End (which
// stops the loops and the communicator's polling), and a poll list.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/IPollList.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "records/TransferFixture_test.h"
#include "tests/support/FakeSerialLine.h"

namespace qv::test {

class HandPunchWindow : public RecordingWindow {
  public:
    FakeSerialLine line;
    std::vector<std::string> logs;
    std::vector<std::string> statuses;
    int ends = 0;
    IPollList* grid = nullptr;
    // Called each time a loop asks for the poll list (once a round).
    std::function<void()> onGrid;

    serial::ISerialPort& Comm1() override { return line; }
    void CommPut(const std::string& text) override { line.Output(text); }
    std::string CommGet() override { return line.Input(); }
    void EndButton_Click() override {
        ++ends;
        SessionState::mStopRequested = true;
        if (const auto& stop = SessionFamilies::Instance().StopRsiPolling) stop();
    }
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        logs.push_back(classlib::CompositeFormatList(format, values));
    }
    void SetStatusCaption(const std::string& caption) override { statuses.push_back(caption); }
    // How many status lines hold the text.
    long Shown(const std::string& text) const {
        return std::count_if(logs.begin(), logs.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    IPollList* PollListGrid() override {
        if (onGrid) onGrid();
        return grid;
    }
};

}  // namespace qv::test
