// Every punch a wand hands over ends exactly once in its clock database, or
// raw in BADPUNCH.TXT with an event row, or stays on the wand, whatever fails
// or stops: the program's wand call with the real engine library, a USB
// downloader whose three stations hold wands with data, the program's punch
// file and its batch import, checked by the punch ledger; then a restart
// (the start-up's recovery of imports cut short) and the next call. A line
// a wand hands over that does not read (on the last station) must go to
// BADPUNCH.TXT, which may not take it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/BatchImport.h"
#include "core/EventLog.h"
#include "platform/classlib/Exception.h"
#include "records/LockedDatabase_test.h"
#include "records/TransferFiles.h"
#include "session/PunchFiles.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedUsbDownloader.h"
#include "tests/support/WandEngineHarness.h"
#include "wand/WandDataFile.h"
#include "wand/WandDownload.h"
#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kStations = 3;
constexpr int kPunches = 3;

// An in punch of badge 1234 on 15 March 2024 at 08:<minute>.
std::string Record(int minute) {
    char line[96];
    std::snprintf(line, sizeof line, R"("4","03/15/24","08:%02d:00","","00012101","1","E1234","D5","J77")", minute);
    return std::string(line) + "\r\n";
}

// A line of badge 1234 at 08:25 whose punch key does not read.
const std::string kBadLine = R"("4","03/15/24","08:25:00","","00012101","X","E1234","D5","J77")";

// The minute of a record line.
int MinuteOf(const std::string& line) {
    return std::stoi(line.substr(line.find("\"08:") + 4, 2));
}

// What stops the program where it stands (not an error it could catch).
struct Crash {};

class WandConservationTest : public WandEngineCallTest {
  protected:
    WandConservationTest() {
        setenv("QVCOMM_USB_SYSFS", (engine.Folder() / "sys").c_str(), 1);
        setenv("QVCOMM_USB_DEVFS", (engine.Folder() / "dev").c_str(), 1);
        Globals::ConnectionType = 5;
        Globals::CommPort = 1;
        // The installation's day, in the engine's virtual time.
        engine.Clock().SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0)));
        window.openFileAction = [] { PunchFiles::OpenFile(); };
        // The end of the call closes the punch file and imports it.
        window.endCallAction = [this] {
            if (!Globals::FileOpened) return;
            classlib::TextFile::Close(Globals::TcdFileNumber);
            Globals::FileOpened = false;
            window.SendBatchToDatabase();
        };
        SimulatedUsbDownloader::Options options;
        options.stations.clear();
        for (int s = 0; s < kStations; ++s) {
            SimulatedWand::Options wand;
            for (int p = 0; p < kPunches; ++p) wand.data += Record(s * 10 + p);
            wand.packetSize = 64;
            options.stations.push_back(wand);
        }
        downloader = &engine.Station(std::make_unique<SimulatedUsbDownloader>(
            engine.Folder() / "sys", engine.Folder() / "dev", "1-1", 5, options));
    }
    ~WandConservationTest() override {
        WandDataFile::FaultPoint = nullptr;
        Transfer::BadPunchSyncFault = nullptr;
        unsetenv("QVCOMM_USB_SYSFS");
        unsetenv("QVCOMM_USB_DEVFS");
    }

    SimulatedWand& Wand(int s) { return downloader->Wand(static_cast<size_t>(s)); }

    // The last station's wand holds a line that does not read after its punches.
    void BadLineOnTheLastWand() {
        Wand(kStations - 1).SetData(Wand(kStations - 1).Data() + kBadLine + "\r\n");
        badLine = true;
    }

    // Every punch of a wand that sent data was handed over; what it still
    // holds stays on it.
    ::testing::AssertionResult Conserved() {
        for (int s = 0; s < kStations; ++s) {
            if (Wand(s).DataPacketsSent() > 0) {
                for (int p = 0; p < kPunches; ++p) ledger.HandedOver("ACME", 1234, Moment(s * 10 + p));
                if (badLine && s == kStations - 1)
                    ledger.HandedOver("ACME", 1234, Moment(25), PunchLedger::Precision::Minute, kBadLine);
            }
            for (const std::string& line : WandDataFile::Lines(Wand(s).Data()))
                ledger.StillOnClock("ACME", 1234, Moment(MinuteOf(line)));
        }
        EventLog::Flush();
        ledger.ReadDatabase(clockDatabase);
        ledger.ReadBadPunchFile(Folder() / "BADPUNCH.TXT");
        ledger.ReadEventLog(Folder() / "TCLOG.MDB");
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Folder() / "ACME", ec)) ledger.ReadPunchFile(entry.path(), "ACME");
        auto holds = ledger.Holds();
        if (!holds) holds << "\n" << ledger.Summary();
        ledger.ClearState();
        return holds;
    }
    static classlib::OleDate Moment(int minute) { return classlib::DateTimeSerial(2024, 3, 15, 8, minute, 0); }

    // The program starts again: files of the last run closed, its state gone,
    // the start-up finishes the imports cut short.
    void Restart() {
        classlib::TextFile::CloseAll();
        Globals::TcdWriter.reset();
        Globals::TcdFileName.clear();
        Globals::FileOpened = false;
        Globals::BadPunchFileNumber = Transfer::OpenBadPunchFile();
        SessionState::Reset();
        BatchImport::FinishInterrupted(window);
    }

    // The next call takes what stayed behind.
    void NextCall() {
        SessionState::Reset();
        WandDownload::DownloadWands();
    }

    WandEngineHarness engine{QV_WAND_ENGINE_FILE};
    SimulatedUsbDownloader* downloader;
    PunchLedger ledger;
    bool badLine = false;
};

TEST_F(WandConservationTest, ThreeStationsWithDataThenACleanRestart) {
    window.updateClock = true;
    WandDownload::DownloadWands();
    for (int s = 0; s < kStations; ++s) EXPECT_TRUE(Wand(s).Cleared()) << s;
    EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(kStations * kPunches));
    EXPECT_TRUE(Conserved());
    // A restart after the clean call finds nothing to finish and nothing to parse again.
    Restart();
    NextCall();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(kStations * kPunches));
}

// The first two wands hold nothing: the walk goes on to the last one, whose
// punches (and a line that does not read) are kept once.
TEST_F(WandConservationTest, DataOnlyOnTheLastWand) {
    for (int s = 0; s + 1 < kStations; ++s) Wand(s).SetData("");
    BadLineOnTheLastWand();
    WandDownload::DownloadWands();
    EXPECT_TRUE(Wand(kStations - 1).Cleared());
    EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(kPunches));
    EXPECT_TRUE(Conserved());
}

// End in the middle of the second station's transfer: the call ends within
// 5 s; the first wand's data waits in DOWNLOAD.TXT, the second keeps all of
// its own (what the stopped get fetched is taken back), the third is not
// called; the next call takes the rest.
TEST_F(WandConservationTest, EndMidTransfer) {
    auto& clock = engine.Clock();
    std::chrono::steady_clock::time_point ended{};
    engine.Serve([&] {
        if (ended == std::chrono::steady_clock::time_point{} && Wand(1).DataPacketsSent() >= 2) {
            SessionState::mStopSession = SessionState::mAbortCall = true;
            ended = clock.SteadyNow();
        }
        return false;
    });
    WandDownload::DownloadWands();
    ASSERT_NE(ended, std::chrono::steady_clock::time_point{});
    EXPECT_LT(clock.SteadyNow() - ended, 5s);
    EXPECT_TRUE(Wand(0).Cleared());
    EXPECT_FALSE(Wand(1).Cleared());
    EXPECT_EQ(Wand(2).DataPacketsSent(), 0);
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), Record(0) + Record(1) + Record(2));
    NextCall();
    for (int s = 0; s < kStations; ++s) EXPECT_TRUE(Wand(s).Cleared()) << s;
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(kStations * kPunches));
}

// Failures that keep the data where it was until the next call: the engine
// cannot open its data file (every wand keeps its punches), the punch file
// cannot be written (DOWNLOAD.TXT keeps them), the clock database is locked
// by another program from the start or once the import's first group is stored
// (the punch file waits for the start-up's recovery, which stores the rest).
enum class Failure { DataFileCannotOpen, RecordFailsToWrite, DatabaseLocked, DatabaseLockedMidImport };

class WandFailureTest : public WandConservationTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(WandFailureTest, KeepsEveryPunchOnceUntilTheNextCall) {
    std::unique_ptr<HeldWriteLock> lock;
    int32_t lockedAt = 0;
    const fs::path obstacle = GetParam() == Failure::DataFileCannotOpen ? Folder() / "DOWNLOAD.TXT"
                                                                        : Folder() / "ACME" / "03150001.TCD.new";
    if (GetParam() == Failure::DatabaseLocked) {
        lock = std::make_unique<HeldWriteLock>(clockDatabase, 24 * 3600 * 1000);
    } else if (GetParam() == Failure::DatabaseLockedMidImport) {
        window.progress = [&](int32_t record) {
            if (lock) return;
            lockedAt = record;
            lock = std::make_unique<HeldWriteLock>(clockDatabase, 24 * 3600 * 1000);
        };
    } else {
        fs::create_directories(obstacle);
    }
    WandDownload::DownloadWands();
    window.progress = nullptr;
    if (GetParam() == Failure::DataFileCannotOpen) {
        for (int s = 0; s < kStations; ++s) EXPECT_FALSE(Wand(s).Cleared()) << s;
    } else {
        EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(lockedAt));
    }
    lock.reset();
    fs::remove_all(obstacle);
    Restart();
    NextCall();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(kStations * kPunches));
    for (int s = 0; s < kStations; ++s) EXPECT_TRUE(Wand(s).Cleared()) << s;
    EXPECT_FALSE(fs::exists(Folder() / "DOWNLOAD.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Wand, WandFailureTest,
                         ::testing::Values(Failure::DataFileCannotOpen, Failure::RecordFailsToWrite,
                                           Failure::DatabaseLocked, Failure::DatabaseLockedMidImport));

// BADPUNCH.TXT cannot take the line that does not read: a folder in its
// place, a full disk, a sync that fails. The wands are cleared and the good
// punches stored; the line waits alone in DOWNLOAD.TXT, not in BADPUNCH.TXT,
// with an event row that names it and the cause; once a clerk mends the
// file, the next call keeps it there once.
enum class BadPunchFault { None, Folder, FullDisk, SyncFails };

class WandBadPunchTest : public WandConservationTest, public ::testing::WithParamInterface<BadPunchFault> {
  protected:
    // What BADPUNCH.TXT holds when it is a plain file.
    std::string ReadBadPunch() const {
        const fs::path file = Folder() / "BADPUNCH.TXT";
        return fs::is_regular_file(file) ? Transfer::ReadAllText(file) : std::string();
    }
};

TEST_P(WandBadPunchTest, ALineThatDoesNotReadIsKeptOnce) {
    BadLineOnTheLastWand();
    const fs::path badPunch = Folder() / "BADPUNCH.TXT";
    switch (GetParam()) {
        case BadPunchFault::None:
            break;
        case BadPunchFault::Folder:
            fs::remove(badPunch);
            fs::create_directory(badPunch);
            break;
        case BadPunchFault::FullDisk:
            fs::remove(badPunch);
            fs::create_symlink("/dev/full", badPunch);
            break;
        case BadPunchFault::SyncFails:
            Transfer::BadPunchSyncFault = [] {
                throw classlib::IOException("Could not put BADPUNCH.TXT on the disk: Input/output error");
            };
            break;
    }
    WandDownload::DownloadWands();
    for (int s = 0; s < kStations; ++s) EXPECT_TRUE(Wand(s).Cleared()) << s;
    EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(kStations * kPunches));
    if (GetParam() != BadPunchFault::None) {
        EXPECT_EQ(FileText("DOWNLOAD.TXT"), kBadLine + "\r\n");
        EXPECT_THAT(LogRows(), ::testing::Contains(::testing::HasSubstr(kBadLine)));
        EXPECT_EQ(ReadBadPunch(), "");
    }

    Transfer::BadPunchSyncFault = nullptr;
    std::error_code ec;
    if (!fs::is_regular_file(badPunch)) fs::remove(badPunch, ec);
    NextCall();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(kStations * kPunches));
    EXPECT_FALSE(fs::exists(Folder() / "DOWNLOAD.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Wand, WandBadPunchTest,
                         ::testing::Values(BadPunchFault::None, BadPunchFault::Folder,
                                           BadPunchFault::FullDisk, BadPunchFault::SyncFails));

// A crash while DOWNLOAD.TXT is turned into the punch file, at each point
// from the marker to the data file's retirement, then a restart: the
// punches are stored once, never parsed twice; a line that does not read
// (on the last wand) is kept in BADPUNCH.TXT once, whether the crash came
// before it was kept there or after. A crash just as the engine's fetch of
// the first wand returns, before its data is taken back or kept: after a
// fetch that End cut short (part of the data in DOWNLOAD.TXT, all of it
// still on the wand) and after a whole fetch (the wand cleared).
struct CrashCase {
    const char* point;
    bool badLine;
    bool endMidFetch = false;
};

class WandCrashTest : public WandConservationTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(WandCrashTest, CrashThenRestart) {
    const std::string point = GetParam().point;
    if (GetParam().badLine) BadLineOnTheLastWand();
    bool ended = false;
    if (GetParam().endMidFetch) {
        engine.Serve([&] {
            if (!ended && Wand(0).DataPacketsSent() >= 2) ended = SessionState::mStopSession = SessionState::mAbortCall = true;
            return false;
        });
    }
    WandDataFile::FaultPoint = [point](const std::string& at) {
        if (at == point) throw Crash{};
    };
    EXPECT_THROW(WandDownload::DownloadWands(), Crash);
    WandDataFile::FaultPoint = nullptr;
    if (GetParam().endMidFetch) {
        ASSERT_TRUE(ended);
        EXPECT_FALSE(Wand(0).Cleared());
        EXPECT_NE(FileText("DOWNLOAD.TXT"), "");
    }
    Restart();
    NextCall();
    EXPECT_TRUE(Conserved());
    EXPECT_EQ(StoredPunches().size(), static_cast<size_t>(kStations * kPunches));
    EXPECT_FALSE(fs::exists(Folder() / WandDataFile::kParseMarker));
    EXPECT_FALSE(fs::exists(Folder() / WandDataFile::kFetchMarker));
    EXPECT_FALSE(fs::exists(WandDataFile::HeldFile(Folder(), "0.0")));
    EXPECT_FALSE(fs::exists(Folder() / "DOWNLOAD.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Wand, WandCrashTest,
                         ::testing::Values(CrashCase{"marked", false}, CrashCase{"written", false},
                                           CrashCase{"retired", false}, CrashCase{"marked", true},
                                           CrashCase{"written", true}, CrashCase{"kept", true},
                                           CrashCase{"retired", true}, CrashCase{"fetched", false, true},
                                           CrashCase{"fetched", false}),
                         [](const auto& info) {
                             return std::string(info.param.point) + (info.param.endMidFetch ? "MidFetch" : "") +
                                    (info.param.badLine ? "WithABadLine" : "");
                         });

}  // namespace
}  // namespace qv::test
