/*
 * Sends the three level tables of a clock's database to the terminal, one acknowledged frame at a
 * time. DownloadTables runs one Download on the main window: it finds the database through
 * COMPANY3.MDB, waits for the terminal's ENQ, then sends the levels in order. Rows pass from the
 * recordset through SendTable to SendFrame, which repeats a frame until ReadReplyLine brings the
 * row acknowledgement. SessionState::mAbortCall and ZonSerialCall::Stopping are shared with the
 * rest of the call and are tested between frames and while waiting.
 */
#include "zon/ZonTableDownload.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "comm/ProtocolChar.h"
#include "common/PacketBuffer.h"
#include "common/TimeoutException.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/TransferAssignment.h"
#include "zon/ZonError.h"
#include "zon/ZonSerialCall.h"
#include "zon/ZonTableFrame.h"

namespace qv {

using classlib::Variant;

namespace {

// The value of Globals::ConnectionType for which ReadReplyLine watches the carrier; other
// connection types end a silent wait by the timeout, mAbortCall or a stop.
constexpr int kModem = 1;

// One download: the window, the open clock database and what went wrong.
class Download {
  public:
    explicit Download(IMainWindow& window) : window_(window) {}

    void Run();

  private:
    bool SendTable(const std::string& level);
    void SendFrame(const std::string& data);
    void TimeOut();
    void SystemError(const std::exception& error, const std::string& description, const std::string& line);
    std::optional<std::string> ClockDatabasePath();

    IMainWindow& window_;
    // Opened by Run once the terminal has given its go-ahead; SendTable relies on it being open.
    std::shared_ptr<dao::Database> database_;
    // Belongs to the latest frame: SendFrame clears it on entry and sets it after the last
    // unanswered or refused send. An abort or a stop leaves it false, so the two endings are
    // reported differently.
    bool frameFailed_ = false;
};

// A null or empty field becomes an empty string, so a row with a missing name still goes out as
// its first field and FS.
std::string FieldText(const Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : classlib::CStr(value);
}

void Download::Run() {
    try {
        // A timeout here means that the go-ahead did not come. It is caught ahead of
        // std::exception so that it is reported as a timeout and not as a data access error.
        const std::optional<std::string> path = ClockDatabasePath();
        if (!path) return;
        database_ = dao::Database::Open(*path);
    } catch (const TimeoutException&) {
        TimeOut();
        return;
    } catch (const std::exception& error) {
        const int32_t number = ZonError::Number(error);
        Globals::WriteEventLog("System error " + std::to_string(number), error.what());
        window_.LogLine("System error {0} {1}: Data Access Error.", {number, std::string(error.what())});
        window_.ShowError();
        return;
    }
    // The reason for an ending has already been reported by SendTable; this test just keeps the
    // next level from starting.
    for (const char* level : {"LEVEL1", "LEVEL2", "LEVEL3"}) {
        if (!SendTable(level) || frameFailed_ || SessionState::mAbortCall || ZonSerialCall::Stopping()) break;
    }
    database_->Close();
}

// The clock's database after the terminal's go-ahead; nothing after a setup error.
std::optional<std::string> Download::ClockDatabasePath() {
    // The inner block releases the COMPANY recordset and database before the wait for the
    // terminal, which can last 10 seconds.
    std::string folder;
    {
        auto company = dao::Database::Open(
            classlib::Paths::Combine(Globals::GetWorkingDirectory(), "COMPANY3.MDB").string());
        auto row = company->OpenRecordset("SELECT [Directory] FROM [COMPANY] WHERE [Clock Name] = ?",
                                          dao::RecordsetType::Snapshot, {Variant(Globals::ClockName)});
        if (row->Eof()) {
            Globals::WriteEventLog("System setup error", "Couldn't find clock name in the COMPANY database.");
            window_.LogLine("System setup error. Couldn't find clock name in the COMPANY database.", {});
            window_.ShowError();
            return std::nullopt;
        }
        folder = FieldText(row->Field("Directory"));
    }
    // The name came from the terminal's header.
    if (!classlib::Paths::IsPlainName(Globals::ClockName)) {
        // The name becomes part of a path in the return statement, so one with folder parts must
        // be refused before that. Run catches this and reports it.
        throw classlib::ArgumentException("The clock name '" + Globals::ClockName + "' is not a plain name.");
    }
    // Read after the lookup, so a setup error returns without taking a line from the terminal. A
    // line other than ENQ is treated like no line at all.
    if (ZonTableDownload::ReadReplyLine() != ProtocolChar::ENQ()) throw TimeoutException();
    return (classlib::Paths::FromStored(folder) / (Globals::ClockName + ".MDB")).string();
}

void Download::TimeOut() {
    window_.LogLine("{0} Time out in Download. D/L aborted.", {classlib::Now()});
    Globals::WriteEventLog("Error", "Time out in Download. D/L aborted.");
}

void Download::SystemError(const std::exception& error, const std::string& description,
                           const std::string& line) {
    // Ends the screen line that WriteScreen left open with its progress dots.
    window_.LogLine("", {});
    Globals::WriteEventLog("System error " + std::to_string(ZonError::Number(error)) + ": " + error.what(),
                           description);
    window_.LogLine(line, {classlib::Now()});
    window_.EndButton_Click();
}

// False when the table could not be opened or read: the download ends.
bool Download::SendTable(const std::string& level) {
    std::string table;
    std::array<std::string, 2> fields;
    // Fills in the table name and its one or two field names; an empty fields[1] marks a table
    // sent with one field per row.
    Transfer::GetLevelTable(level, table, fields);
    window_.WriteScreen("{0} Downloading {1} Packets ", {classlib::Now(), level});

    std::unique_ptr<dao::Recordset> rows;
    try {
        rows = database_->OpenRecordset(table, dao::RecordsetType::Table);
    } catch (const std::exception& error) {
        SystemError(error, "Couldn't open " + table + " table.",
                    "{0} File open error - check log for details");
        return false;
    }
    bool readFailed = false;
    // Goes out before the first row is looked at, so an empty table still sends its opening frame.
    SendFrame(ZonTableFrame::OpeningData(level));
    while (!frameFailed_ && !SessionState::mAbortCall && !ZonSerialCall::Stopping()) {
        std::string data;
        try {
            // Eof, the field reads and MoveNext share one try, so a failure in any of them is
            // reported as a read error of this table.
            if (rows->Eof()) break;
            bool skip = false;
            // Inactive employees are left out, and a null Active counts as inactive. The other
            // levels have no such filter.
            if (level == "LEVEL1") {
                const Variant active = rows->Field("Active");
                skip = active.IsNull() || !classlib::CBool(active);
            }
            if (!skip) {
                data = FieldText(rows->Field(fields[0]));
                if (!fields[1].empty()) data += ProtocolChar::FS() + FieldText(rows->Field(fields[1]));
            }
            // Must come before the continue: a skipped row would otherwise be read again without
            // end.
            rows->MoveNext();
            if (skip) continue;
        } catch (const std::exception& error) {
            SystemError(error, "Error reading " + table + " table.",
                        "{0} Table read error - check log for details");
            readFailed = true;
            break;
        }
        SendFrame(data);
    }
    // The order decides what is reported: a frame given up comes first, and a stop comes before
    // mAbortCall, so when both are set the stop's cause is shown instead of a lost carrier.
    if (frameFailed_) {
        window_.LogLine("", {});
        TimeOut();
    } else if (ZonSerialCall::Stopping()) {
        window_.LogLine("", {});
        window_.LogLine("{0} Download stopped: " + ZonSerialCall::StopCause(), {classlib::Now()});
        Globals::WriteEventLog("Download stopped", ZonSerialCall::StopCause());
    } else if (SessionState::mAbortCall) {
        window_.LogLine("", {});
        window_.LogLine("{0} Lost Carrier in Download. D/L aborted.", {classlib::Now()});
        Globals::WriteEventLog("Error", "Lost Carrier in Download. D/L aborted.");
    } else {
        window_.LogLine("", {});
    }
    rows->Close();
    return !readFailed;
}

void Download::SendFrame(const std::string& data) {
    // One dot per frame, not per send; a refused send adds a "*" below. Three frames with one NAK
    // on the first show ".*..".
    window_.WriteScreen(".", {});
    frameFailed_ = false;
    const std::string frame = ZonTableFrame::Build(data);
    for (int send = 0; send < ZonTableDownload::kSendsPerFrame; ++send) {
        window_.CommPut(frame);
        std::string reply;
        try {
            // A silent terminal costs one 10000 ms wait per send, so five sends take 50 seconds
            // before the frame fails. After an abort the exception falls through to the return
            // below instead of causing another send.
            reply = ZonTableDownload::ReadReplyLine();
        } catch (const std::exception&) {
            if (!SessionState::mAbortCall) continue;  // no reply in time: an unanswered send
        }
        if (SessionState::mAbortCall || ZonSerialCall::Stopping()) return;
        // An empty line and a NAK pause before the next send; an unknown reply is answered by
        // sending again at once. They all use up one of the five sends.
        if (reply.empty()) {
            if (!ZonSerialCall::Pause(1)) return;
        } else if (reply == ProtocolChar::NAK()) {
            window_.WriteScreen("*", {});
            if (!ZonSerialCall::Pause(1)) return;
        } else if (reply == ZonTableFrame::RowAcknowledgement()) {
            return;
        }
    }
    frameFailed_ = true;
}

}  // namespace

// Without a main window nothing is done. The catch takes what Run lets through, such as an error
// raised while sending, so that the end of the call goes on.
void ZonTableDownload::DownloadTables() {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    try {
        Download(*window).Run();
    } catch (const std::exception& error) {
        Globals::WriteEventLog("System error " + std::to_string(ZonError::Number(error)), error.what());
        window->ShowError();
    }
}

std::string ZonTableDownload::ReadReplyLine() {
    IMainWindow* window = MainWindow::Get();
    auto& clock = classlib::TheClock();
    // Measured on the steady clock, so a change of the system time neither shortens nor lengthens
    // the wait.
    const auto start = clock.SteadyNow();
    PacketBuffer buffer;
    while (window && !SessionState::mAbortCall && !ZonSerialCall::Stopping()) {
        // The pieces of a line gather in the buffer over several passes; Count becomes positive
        // once a packet is complete.
        buffer.Append(window->CommGet());
        if (buffer.Count() > 0) break;
        // Looked at only while no full line is there, so a reply that arrived before the carrier
        // dropped is still returned. Setting mAbortCall is what tells SendFrame and SendTable of
        // the loss.
        if (Globals::ConnectionType == kModem && !window->Comm1().CDHolding()) {
            SessionState::mAbortCall = true;
            break;
        }
        if (clock.SteadyNow() - start >= std::chrono::milliseconds(kReplyTimeoutMs)) throw TimeoutException();
        // Lets window events run during the wait; one of them may set mAbortCall, which the loop
        // condition then sees.
        events::DoEvents();
        clock.Sleep(std::chrono::milliseconds(1));
    }
    return buffer.GetPacket();
}

}  // namespace qv
