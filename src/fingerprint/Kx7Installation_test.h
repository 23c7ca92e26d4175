#pragma once
// A test installation for the fingerprint clocks: company "Acme" whose clock
// database "Data/ACME.mdb" has employee 1234, the event log open, a main
// window on a fake serial line, the program's SDK control fresh, and virtual
// time on 15 March 2024 10:45.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/TestCompany_test.h"
#include "core/TestEventLog_test.h"
#include "core/TestInstallation_test.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7EthernetConnection.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "platform/sdk/SimulatedZkem.h"
#include "records/TransferFiles.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/ZkemDeviceBuilder.h"

namespace qv::test {

class Kx7TestWindow : public NullMainWindow {
  public:
    std::string display;
    std::vector<std::string> lines;
    FakeSerialLine line;

    void AppendDisplay(const std::string& text) override { display += text; }
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        lines.push_back(values.empty() ? format : classlib::CompositeFormatList(format, values));
    }
    serial::ISerialPort& Comm1() override { return line; }
};

class Kx7Installation {
  public:
    static constexpr const char* kAddress = "10.0.0.5";

    // Without a window the program's own main window registers itself.
    explicit Kx7Installation(bool withWindow = true) {
        if (withWindow) scopedWindow.emplace(window);
        frmCZKEM::Unload();
        company.AddEmployee(1234, "Pat Doe");
    }
    ~Kx7Installation() { frmCZKEM::Unload(); }

    sdk::SimulatedZkem& Zk() { return frmCZKEM::Simulator(); }
    // A device at 10.0.0.5:4370.
    ZkemDeviceBuilder Device() { return ZkemDeviceBuilder(Zk(), sdk::SimulatedZkem::NetworkKey(kAddress, 4370)); }
    // A driver of the clock "DOOR" at 10.0.0.5, not yet connected.
    std::unique_ptr<Kx7Clock> Clock(const std::string& address = kAddress, const std::string& name = "DOOR") {
        auto connection = std::make_shared<Kx7EthernetConnection>();
        connection->Init(address);
        auto clock = std::make_unique<Kx7Clock>();
        clock->Init(connection, name, "3_" + address);
        return clock;
    }

    // "EventType | EventDes" of every event-log row, in order.
    std::vector<std::string> LogRows() const { return log.Rows(); }
    // Everything the debug logs of the day hold.
    std::string DebugLogs() const {
        std::string text;
        const auto folder = install.folder.File("Debug Logs");
        if (!std::filesystem::exists(folder)) return text;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            text += Transfer::ReadAllText(entry.path());
        return text;
    }
    // "task clock badge" of every queued clock task, in order.
    std::vector<std::string> Tasks() const {
        std::vector<std::string> rows;
        auto rs = dao::Database::Open(clockDatabase.string())
                      ->OpenRecordset("SELECT * FROM ClockTasks ORDER BY ID", dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext()) {
            const classlib::Variant badge = rs->Field("BadgeID");
            rows.push_back(classlib::CStr(rs->Field("Task")) + " " + classlib::CStr(rs->Field("ClockID")) + " " +
                           (badge.IsNull() ? "-" : classlib::CStr(badge)));
        }
        return rows;
    }
    // "Card ID Punch Type Time In/Time Out" of every row of "Clock Data Table".
    std::vector<std::string> StoredPunches() const { return company.StoredPunches(); }
    static std::string Read(const std::filesystem::path& path) {
        return WorkingFolder::ReadTextFile(path);
    }

    classlib::VirtualClock clock{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0))};
    classlib::ScopedClock scopedClock{clock};
    TestInstallation install;
    TestCompany company{install};
    std::filesystem::path clockDatabase = company.clockDatabase;
    TestEventLog log{install};
    Kx7TestWindow window;
    std::optional<ScopedMainWindow> scopedWindow;
};

}  // namespace qv::test
