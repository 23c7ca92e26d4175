#pragma once
// The state the ATS line tests start from: a test installation with the event
// log open and the program folder set, virtual time on 15 March 2024 10:45,
// the transmission method and terminal type given, and the test window over a
// FakeSerialLine (a ScriptedModem on it for modem lines) registered.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ClockEntry.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "core/TestEventLog_test.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/ScriptedModem.h"
#include "tests/support/SerialTestWindow.h"
#include "tests/support/SimulatedAtsClock.h"

namespace qv::test {

class AtsLineTest : public ::testing::Test {
  protected:
    AtsLineTest() : modem(line), window(line), scopedWindow(window) {
        SessionState::Reset();
        window.endWithoutStep = false;
        Use(2, 2);
        Globals::PauseSec = {1, 1};
        Globals::CommPort = 2;
        Globals::InitString = "ATE1Q0V1X4S0=1";
    }
    ~AtsLineTest() override {
        classlib::TextFile::CloseAll();
        Globals::TcdWriter.reset();
        Globals::TcdFileName.clear();
        Globals::FileOpened = false;
        Globals::ClockName.clear();
        Globals::RecordsInBatch = 0;
        Use(4, 5);
        SessionState::Reset();
    }

    static void Use(int transmissionMethod, int terminalType) {
        Globals::ConnectionType = transmissionMethod;
        Globals::TerminalType = terminalType;
    }
    static std::shared_ptr<ClockEntry> Entry(int32_t location = 1, const std::string& address = "5551234",
                                             const std::string& name = "FRONT") {
        return NewClockEntry(name, address, classlib::Variant("08:00"), true, location);
    }
    // The clock on the line, or behind the modem on a modem line.
    SimulatedAtsClock& Clock(SimulatedAtsClock::Options options) {
        clocks.push_back(std::make_unique<SimulatedAtsClock>(std::move(options)));
        SimulatedAtsClock& clock = *clocks.back();
        if (Globals::ConnectionType == 1) {
            clock.Attach(modem);
        } else {
            clock.Attach(line);
        }
        return clock;
    }
    // Virtual seconds since the test began.
    double Seconds() const {
        return std::chrono::duration<double>(time.SteadyNow() - start).count();
    }
    void Restart() { start = time.SteadyNow(); }

    std::vector<std::string> LogRows() const { return log.Rows(); }
    std::string CommandLog() const {
        return WorkingFolder::ReadTextFile(install.folder.File("ATSDataSent.log"));
    }
    static std::string Text(const std::filesystem::path& path) {
        return WorkingFolder::ReadTextFile(path);
    }

    classlib::VirtualClock time{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0))};
    classlib::ScopedClock scopedClock{time};
    std::chrono::steady_clock::time_point start = time.SteadyNow();
    TestInstallation install;
    TestEventLog log{install};
    FakeSerialLine line;
    ScriptedModem modem;
    SerialTestWindow window;
    ScopedMainWindow scopedWindow;
    MessageBoxRecorder boxes;
    std::vector<std::unique_ptr<SimulatedAtsClock>> clocks;
};

}  // namespace qv::test
