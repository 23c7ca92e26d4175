#include "zon/ZonClock.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <utility>

#include "comm/CSocketMaster.h"
#include "comm/ProtocolChar.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/DebugLog.h"
#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/StepErrors.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/CommittedLines.h"
#include "records/PunchSync.h"
#include "records/TcdDbWriter.h"
#include "records/TcdRecordStatic.h"
#include "records/TransferFiles.h"
#include "records/Zon2xToTcdFormatter.h"
#include "zon/IZonEthCallback.h"
#include "zon/ZonError.h"
#include "zon/ZonFields.h"
#include "zon/ZonSerialCall.h"
#include "zon/ZonTableFrame.h"
#include "platform/classlib/WaitCount.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

struct ValidationTable {
    const char* name;
    const char* level;
    const char* query;
};

const ValidationTable kTables[] = {
    {"Employee Table", "LEVEL1", "SELECT [Card ID],[name] FROM [Employee Table] WHERE Active <> 0"},
    {"Departments", "LEVEL2", "SELECT Department FROM DeptCodes"},
    {"JobCodes", "LEVEL3", "SELECT JobNumber FROM JobCodes"},
};

// STX "F" ETX and the check character "E".
const std::string kFullUploadRequest = ProtocolChar::STX() + "F" + ProtocolChar::ETX() + "E";

std::string FieldText(const classlib::Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : classlib::CStr(value);
}

int64_t NextSessionNumber() {
    static int64_t last = 0;
    return ++last;
}

// The clocks calling in at once share one connection per clock database: a
// connection of each clock's own would find its page cache stale after every
// other clock's commit, read the pages again and prepare its statements anew.
// A connection lives while a clock uses it; a file replaced in the meantime
// (another inode under the name) gets a connection of its own.
struct SharedDatabase {
    std::weak_ptr<dao::Database> database;
    dev_t device = 0;
    ino_t inode = 0;
};

std::shared_ptr<dao::Database> OpenSharedDatabase(const std::string& file) {
    static std::map<std::string, SharedDatabase> open;
    std::erase_if(open, [](const auto& entry) { return entry.second.database.expired(); });
    if (const auto found = open.find(file); found != open.end()) {
        std::shared_ptr<dao::Database> database = found->second.database.lock();
        struct stat status {};
        if (database && database->IsOpen() && stat(database->Name().c_str(), &status) == 0 &&
            status.st_dev == found->second.device && status.st_ino == found->second.inode) {
            return database;
        }
    }
    std::shared_ptr<dao::Database> database = dao::Database::Open(file);
    struct stat status {};
    if (stat(database->Name().c_str(), &status) == 0) open[file] = {database, status.st_dev, status.st_ino};
    return database;
}

}  // namespace

ZonClock::ZonClock() : key_("Key_" + std::to_string(NextSessionNumber())) {
    timer_.Elapsed.Connect([this] { OnTimer(); });
}

ZonClock::~ZonClock() {
    Dispose();
}

std::string ZonClock::Address() const {
    return socket_ ? socket_->RemoteHostIP() : address_;
}

int32_t ZonClock::Port() const {
    return socket_ ? socket_->RemotePort() : port_;
}

void ZonClock::Init(std::unique_ptr<CSocketMaster> socket, IZonEthCallback* callback,
                    CompanyFactory* companies, std::string qv3Folder) {
    socket_ = std::move(socket);
    callback_ = callback;
    companies_ = companies;
    qv3Folder_ = std::move(qv3Folder);
    socket_->DataArrivalEvent.Connect([this](int32_t) { OnDataArrival(); });
    socket_->SendCompleteEvent.Connect([this] { OnSendComplete(); });
    socket_->CloseSckEvent.Connect([this] { OnConnectionLost(); });
    socket_->ErrorEvent.Connect([this](int16_t, std::string&, int32_t, std::string, std::string, int32_t,
                                       bool&) { OnConnectionLost(); });
}

void ZonClock::Start() {
    if (ended_) return;
    calledIn_ = false;
    // The wait for the clock's answer to the first ENQ, which the timer sends.
    classlib::WaitMark("ZonClock ENQ wait");
    timer_.SetEnabled(true);
}

void ZonClock::AwaitFirstLine() {
    if (!ended_) ResetTimeout(kReplyTimeoutSeconds);
}

void ZonClock::Dispose() {
    ended_ = true;
    timer_.SetEnabled(false);
    callback_ = nullptr;
    if (socket_) {
        address_ = socket_->RemoteHostIP();
        port_ = socket_->RemotePort();
        socket_.reset();
    }
    try {
        table_.reset();
        committed_.reset();
        if (writer_) writer_->CloseWriter();
        writer_.reset();
        tablesDb_.reset();
        database_.reset();
    } catch (const std::exception&) {
        // Released either way.
    }
}

// --- events ---

void ZonClock::OnDataArrival() {
    const auto self = shared_from_this();
    if (ended_) return;
    // The event-log rows of the lines handled here go in one commit.
    const EventLog::Group logRows;
    std::string data;
    socket_->GetData(data);
    buffer_ += data;
    HandleLines();
}

void ZonClock::HandleLines() {
    // Only the new bytes (and a CR just before them) can complete a line. A line that
    // comes while a punch waits for its sync is handled after that punch's ACK.
    for (size_t end; !ended_ && !syncing_ && !Stopped() && (end = buffer_.find("\r\n", scanned_)) != std::string::npos;) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        scanned_ = 0;
        if (line.size() > kMaxLineLength) return EndLongLine();
        HandleLine(line);
    }
    if (ended_) return;
    if (buffer_.size() > kMaxLineLength) return EndLongLine();
    // Held back for a sync, the buffer may still hold whole lines: they are looked for again.
    scanned_ = buffer_.empty() || syncing_ ? 0 : buffer_.size() - 1;
    ResetTimeout(kReplyTimeoutSeconds);
}

void ZonClock::EndLongLine() {
    const std::string reason = "Line longer than " + std::to_string(kMaxLineLength) + " characters from " +
                               Address() + ":" + std::to_string(Port()) + "; connection closed.";
    buffer_.clear();
    scanned_ = 0;
    Globals::WriteEventLog("System Error", reason);
    CancelUpload(reason);
}

void ZonClock::OnSendComplete() {
    const auto self = shared_from_this();
    if (!finalEot_ || ended_) return;
    ended_ = true;
    timer_.SetEnabled(false);
    if (callback_) callback_->UploadFinished(*this);
}

// Not noticed by the protocol itself: without this a clock that hangs up
// before its first line would keep its session for ever.
void ZonClock::OnConnectionLost() {
    const auto self = shared_from_this();
    if (ended_) return;
    if (callback_) callback_->Disconnected(*this);
    CancelUpload("Connection closed by the clock.");
}

void ZonClock::OnTimer() {
    const auto self = shared_from_this();
    if (ended_) return;
    if (syncing_) {
        // The disk takes real time, also while a test's virtual clock runs ahead.
        if (std::chrono::steady_clock::now() - syncStarted_ < PunchSync::kWaitLimit) {
            ResetTimeout(kReplyTimeoutSeconds);
            return;
        }
        const std::string reason = "The punches of clock " + name_ + " did not reach the disk within " +
                                   std::to_string(PunchSync::kWaitLimit.count() / 1000) +
                                   " seconds; not acknowledged.";
        Globals::WriteEventLog("System Error", reason);
        CancelUpload(reason);
        return;
    }
    // After a stop nothing more is asked of the clock: a polled one that has
    // not answered yet gets its reply limit instead of the next ENQ.
    if (!answered_ && Stopped()) {
        ResetTimeout(kReplyTimeoutSeconds);
        return;
    }
    if (answered_) {
        // The program took no more lines: the clock's silence since is the stop's, not the clock's.
        if (Stopped()) {
            CancelUpload(ZonSerialCall::StopCause() + "; what the clock did not send stays on it.");
            return;
        }
        if (callback_) callback_->NoResponse(*this);
        CancelUpload("No response.");
        return;
    }
    ++enqCount_;
    answered_ = enqCount_ == kMaxEnqs;
    try {
        socket_->SendData(ProtocolChar::ENQ());
    } catch (const std::exception&) {
        // The timer gives up on it.
    }
    if (ended_) return;
    classlib::WaitMark("ZonClock ENQ wait");
    timer_.SetEnabled(false);
    timer_.SetInterval(kEnqIntervalMs);
    timer_.SetEnabled(true);
}

// --- the line state machine ---

void ZonClock::HandleLine(const std::string& line) {
    const std::string enq = ProtocolChar::ENQ();
    switch (state_) {
        case Greeting:
            if (!line.empty() && (line.back() == ProtocolChar::ACK()[0] || line.back() == enq[0])) {
                if (calledIn_) {
                    state_ = AwaitingHeader;
                    Send(enq);
                } else {
                    state_ = RequestSent;
                    Send(kFullUploadRequest);
                }
            }
            break;
        case RequestSent:
            if (line == enq) {
                state_ = AwaitingHeader;
                Send(enq);
            }
            break;
        case AwaitingHeader:
            if (ZonTableFrame::CheckLrc(line)) HandleHeader(line);
            break;
        case Receiving:
            if (line == "00" + ProtocolChar::FS() + enq) {
                ForgetCommitted();
                finalEot_ = false;
                state_ = TablesRequested;
                Send(ProtocolChar::EOT());
            } else if (line == "00" + ProtocolChar::FS() + ProtocolChar::EOT()) {
                ForgetCommitted();
                finalEot_ = true;
                Send(ProtocolChar::EOT());
            } else if (ZonTableFrame::CheckLrc(line)) {
                HandlePunch(line);
            } else if (KeepBadPacket(line)) {
                if (callback_) callback_->BadDataReceived(*this, line);
                Send(ProtocolChar::ACK());
            } else {
                // Kept nowhere: unacknowledged, the terminal keeps it.
                std::string reason = "A line that failed its check could not be kept in ";
                reason += kBadPacketFile;
                CancelUpload(reason + ".");
            }
            break;
        case TablesRequested:
            if (line == enq) BeginTables();
            break;
        case SendingEmployees:
        case SendingDepartments:
        case SendingJobCodes:
            if (line == ZonTableFrame::RowAcknowledgement()) {
                SendNextRow();
            } else {
                Send(lastFrame_);
            }
            break;
    }
}

void ZonClock::HandleHeader(const std::string& line) {
    const std::vector<std::string> fields = ZonFields::Split(line, ProtocolChar::FS()[0]);
    // Too short to name a clock: ignored like a header that fails its check.
    if (fields.size() < 5) return;
    name_ = fields[3];
    clockNumber_ = fields[4];
    bool cancel = false;
    if (callback_) callback_->HeaderReceived(*this, line, cancel);
    if (ended_) return;

    std::shared_ptr<Company> found;
    // The name comes from the caller; a company's clock name is a plain name.
    if (classlib::Paths::IsPlainName(name_)) {
        const std::string wanted = classlib::Strings::UCase(name_);
        for (const auto& company : companies_->GetCompanyList()) {
            if (classlib::Strings::UCase(company->ClockName()) == wanted) {
                found = company;
                break;
            }
        }
    }
    if (!found) {
        if (callback_) callback_->ClockNameNotFound(*this, name_);
        CancelUpload("Database for clock '" + name_ + "' not found.");
        return;
    }
    company_ = found;
    try {
        database_ = OpenSharedDatabase(company_->QuorivelDatabaseFilename() + ".mdb");
        writer_ = NewTcdDbWriter(database_);
    } catch (const std::exception& error) {
        GiveUp("Couldn't open the clock database of " + name_, error);
        return;
    }
    // Without the bookkeeping every line is stored: a resend may then be
    // stored twice, but no punch is ever taken for one.
    auto committed = std::make_unique<CommittedLines>(database_, kCommittedTable);
    if (StepErrors::Quietly("Resend check of clock " + name_, [&] {
            committed->Prepare();
            lastCommitted_ = committed->Last(clockNumber_);
        })) {
        committed_ = std::move(committed);
    }
    if (cancel) {
        CancelUpload();
        return;
    }
    state_ = Receiving;
    Send(ProtocolChar::ENQ());
}

void ZonClock::HandlePunch(const std::string& line) {
    // The line in its form at the failing step goes to the bad-packet file.
    std::string text = line.substr(0, line.size() - 1);
    if (IsResend(line)) {
        try {
            DebugLog::WriteClockDebugLog(
                name_, "Punch already stored, its ACK was lost; acknowledged again: " + text);
        } catch (const std::exception&) {
            // The debug log is not worth the punch.
        }
        // Its first sync may not have ended (or ended badly): the ACK waits for one of its own.
        AckWhenSynced(PunchSync::Sync(database_));
        return;
    }
    try {
        bool cancel = false;
        if (callback_) callback_->DataReceived(*this, text, cancel);
        if (ended_) return;
        const TcdRecord record = TcdRecordStatic::Parse(clockNumber_ + "," + text);
        text = Zon2xToTcdFormatter().format(text);
        if (callback_) callback_->BeforeWrite(*this, text, cancel);
        if (ended_) return;
        Commit(record, line);
    } catch (const std::exception& error) {
        KeepBadPacket(text);
        CancelUpload(error.what());
        return;
    }
    // The punch's sync runs while it is archived and logged; the clock lets go of it at
    // the ACK, so the ACK waits for the sync.
    const auto synced = committed_ ? PunchSync::Sync(database_) : nullptr;
    // Only a stored punch is archived, or a resend after a failed write
    // would archive it twice.
    if (callback_) callback_->PunchStored(*this, text);
    if (ended_) return;
    AckWhenSynced(synced);
}

void ZonClock::AckWhenSynced(const std::shared_ptr<PunchSync::Ticket>& synced) {
    if (!synced) {
        Send(ProtocolChar::ACK());
        return;
    }
    syncing_ = true;
    syncStarted_ = std::chrono::steady_clock::now();
    classlib::WaitMark("ZonClock punch sync");
    // Runs inside the ticket's end, while the ticket lives.
    synced->Then([weak = weak_from_this(), ticket = synced.get()] {
        if (const auto self = weak.lock()) self->AfterSync(ticket->Error());
    });
}

void ZonClock::AfterSync(const std::string& error) {
    syncing_ = false;
    if (ended_) return;
    if (!error.empty()) {
        // Unacknowledged, the punch stays on the clock; its resend is recognised next call.
        Globals::WriteEventLog("System Error", error);
        CancelUpload(error);
        return;
    }
    const EventLog::Group logRows;
    Send(ProtocolChar::ACK());
    HandleLines();
}

bool ZonClock::Stopped() {
    // End, SIGTERM or the window's close: the stop stands for this session
    // even once End is spent.
    if (events::StopDue()) noMoreLines_ = true;
    return noMoreLines_;
}

bool ZonClock::IsResend(const std::string& line) {
    const std::string last = std::exchange(lastCommitted_, std::string());
    return !last.empty() && line == last;
}

void ZonClock::Commit(const TcdRecord& record, const std::string& line) {
    if (!committed_) {
        writer_->WriteRecord(record);
        return;
    }
    // Made durable before the ACK, by a sync the clocks calling in at the time share.
    const PunchSync::UnsyncedCommit unsynced(*database_);
    database_->BeginTrans();
    try {
        writer_->WriteRecord(record);
        committed_->Committed(clockNumber_, line);
        database_->CommitTrans();
    } catch (const std::exception&) {
        StepErrors::Quietly("Rollback of a punch of clock " + name_, [&] { database_->Rollback(); });
        // Shared with the other clocks: one left inside the transaction is closed (which rolls
        // it back), so that no other clock's punch goes into it unfinished.
        if (database_->IsOpen() && database_->TransactionDepth() != 0) database_->Close();
        throw;
    }
}

void ZonClock::ForgetCommitted() {
    lastCommitted_.clear();
    if (committed_) StepErrors::Quietly("Resend check of clock " + name_, [&] { committed_->Forget(clockNumber_); });
}

// --- validation tables ---

void ZonClock::BeginTables() {
    try {
        tablesDb_ = dao::Database::Open(company_->QuorivelDatabaseFilename() + ".mdb");
    } catch (const std::exception& error) {
        GiveUp("Couldn't open the tables of " + name_, error);
        return;
    }
    if (callback_) callback_->ValidationTablesRequested(*this);
    if (!ended_) BeginTable(0);
}

void ZonClock::BeginTable(int32_t index) {
    const ValidationTable& table = kTables[index];
    if (callback_) callback_->SendingValidationTable(*this, table.name);
    if (ended_) return;
    try {
        if (table_) table_->Close();
    } catch (const std::exception&) {
        // Closing the previous table does not matter.
    }
    try {
        table_ = tablesDb_->OpenRecordset(table.query, dao::RecordsetType::ForwardOnly);
    } catch (const std::exception& error) {
        GiveUp(std::string("Couldn't open ") + table.name + " of " + name_, error);
        return;
    }
    tableIndex_ = index;
    state_ = SendingEmployees + index;
    lastFrame_ = ZonTableFrame::Build(ZonTableFrame::OpeningData(table.level));
    Send(lastFrame_);
}

void ZonClock::SendNextRow() {
    if (finalEot_) return;  // the last EOT is on its way
    std::string data;
    try {
        if (table_->Eof()) {
            if (tableIndex_ < 2) {
                BeginTable(tableIndex_ + 1);
            } else {
                finalEot_ = true;
                Send(ProtocolChar::EOT());
            }
            return;
        }
        switch (tableIndex_) {
            case 0:
                lastCardId_ = Globals::ToLongOrZero(table_->Field(0), false);
                lastName_ = FieldText(table_->Field(1));
                data = std::to_string(lastCardId_) + ProtocolChar::FS() + lastName_;
                break;
            case 1:
                data = FieldText(table_->Field(0));
                lastDepartment_ = Globals::ToLongOrZero(table_->Field(0), false);
                break;
            default:
                lastJobCode_ = FieldText(table_->Field(0));
                data = lastJobCode_;
                break;
        }
        table_->MoveNext();
    } catch (const std::exception& error) {
        GiveUp(std::string("Couldn't read ") + kTables[tableIndex_].name + " of " + name_, error);
        return;
    }
    lastFrame_ = ZonTableFrame::Build(data);
    Send(lastFrame_);
    if (ended_ || !callback_) return;
    switch (tableIndex_) {
        case 0:
            callback_->EmployeEntrySent(*this, lastName_, lastCardId_);
            break;
        case 1:
            callback_->DepartmentEntrySent(*this, lastDepartment_);
            break;
        default:
            callback_->JobCodeEntrySent(*this, lastJobCode_);
            break;
    }
}

// --- helpers ---

void ZonClock::Send(const std::string& text) {
    if (ended_ || !socket_) return;
    try {
        socket_->SendData(text);
    } catch (const std::exception&) {
        // The clock has hung up.
        CancelUpload("Connection closed by the clock.");
        return;
    }
    if (!ended_) ResetTimeout(kReplyTimeoutSeconds);
}

void ZonClock::ResetTimeout(int seconds) {
    // The wait for the clock's next line on the socket begins (under its reply limit).
    classlib::WaitMark("ZonClock reply wait");
    answered_ = true;
    timer_.SetEnabled(false);
    timer_.SetInterval(seconds * 1000);
    timer_.SetEnabled(true);
}

void ZonClock::CancelUpload(const std::string& reason) {
    if (ended_) return;
    ended_ = true;
    cancelReason_ = reason;
    timer_.SetEnabled(false);
    if (callback_) callback_->UploadCancelled(*this);
}

void ZonClock::GiveUp(const std::string& what, const std::exception& error) {
    const std::string reason = what + ": " + std::to_string(ZonError::Number(error)) + " " + error.what();
    Globals::WriteEventLog("System Error", reason);
    CancelUpload(reason);
}

std::filesystem::path ZonClock::BadPacketFile() {
    // Beside "BADPUNCH.TXT": the program folder, else the working folder.
    const std::string folder =
        Globals::ProgramDirectory.empty() ? Globals::GetWorkingDirectory() : Globals::ProgramDirectory;
    return classlib::Paths::FromStored(folder) / kBadPacketFile;
}

bool ZonClock::KeepBadPacket(const std::string& line) const {
    fs::path file;
    int64_t mark = 0;
    try {
        file = BadPacketFile();
        mark = Transfer::FileLength(file);
        Transfer::AppendText(file, line + "\r\n");
        if (BadPacketSyncFault) BadPacketSyncFault();
        // It is acknowledged next: on the disk first.
        classlib::SyncToDisk(classlib::Paths::ResolveExisting(file));
        return true;
    } catch (const std::exception& error) {
        // Not on the disk: taken back, so that it is not in the file and on the terminal too.
        if (!file.empty())
            StepErrors::Quietly("Cut back " + file.string(), [&] { Transfer::CutBack(file, mark); });
        const std::string where = file.empty() ? std::string(kBadPacketFile) : file.string();
        StepErrors::Quietly("Bad packet row", [&] {
            Globals::WriteEventLog("Bad packet not kept", "Clock " + name_ + ": " + where + ": " +
                                                              error.what() + " | [" + line + "]");
        });
        return false;
    }
}

}  // namespace qv
