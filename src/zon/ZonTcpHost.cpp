/*
 * Runs the TCP side of a session: it listens for clocks, polls them by schedule or by hand, and
 * reports what the manager's events say. EthLoop starts the work that Globals::SessionMode asks
 * for and returns; the rest happens in handlers that the constructor connects to ZonEthManager and
 * to the poll list. Handlers that write to the event log for a clock first put that clock into the
 * globals through ClockScope. A stored punch is also appended to the archive of its company,
 * through files held open until hosting stops.
 */
#include "zon/ZonTcpHost.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "comm/IPEndPoint.h"
#include "comm/IPEndPointStatic.h"
#include "core/ClockEntry.h"
#include "core/ClockEntryCollection.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionFamilies.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "records/TransferAssignment.h"
#include "platform/events/MessageLoop.h"
#include "zon/ZonClock.h"
#include "zon/ZonSerialCall.h"

namespace qv {

using classlib::Variant;

namespace {

// The values of Globals::SessionMode that EthLoop accepts; another value gets a message box.
constexpr int32_t kAuto = 2;
constexpr int32_t kHost = 3;
constexpr int32_t kCall = 4;

// A status line; returns its text for the event log.
std::string Status(const std::string& format, const std::vector<Variant>& values = {}) {
    // With no values the text is not treated as a format, so braces in a packet from a clock are
    // shown as they are. The finished text goes to LogLine without values for the same reason.
    const std::string text = values.empty() ? format : classlib::CompositeFormatList(format, values);
    if (IMainWindow* window = MainWindow::Get()) window->LogLine(text, {});
    return text;
}

// "name-address:port", or "address:port" for a clock that has not yet named itself.
std::string Peer(const ZonClock& clock) {
    const std::string at = clock.Address() + ":" + std::to_string(clock.Port());
    return clock.Name().empty() ? at : clock.Name() + "-" + at;
}

void SetStatusCaption(const std::string& caption) {
    if (IMainWindow* window = MainWindow::Get()) window->SetStatusCaption(caption);
}

// The event log and the transfer read the clock of the call from the globals;
// while a TCP clock is reported they name that clock, not the last serial call.
class ClockScope {
  public:
    // The old values are saved in the initializers, before the body overwrites them. A clock
    // without a company leaves the current company in place.
    explicit ClockScope(const ZonClock& clock)
        : name_(Globals::ClockName), number_(Globals::ClockNumber), company_(Globals::CurrentCompany) {
        Globals::ClockName = clock.Name();
        Globals::ClockNumber = Globals::ToLongOrZero(Variant(clock.ClockNumber()), false);
        if (clock.GetCompany()) Globals::CurrentCompany = clock.GetCompany();
    }
    // Runs on an exception too, so a handler that fails does not leave the globals naming its
    // clock.
    ~ClockScope() {
        Globals::ClockName = name_;
        Globals::ClockNumber = number_;
        Globals::CurrentCompany = company_;
    }
    // A copy would restore the globals a second time, possibly over newer values.
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

  private:
    std::string name_;
    int32_t number_;
    std::shared_ptr<Company> company_;
};

// The archive of the company that has the clock's name, under its own name.
std::filesystem::path ArchiveName(const ZonClock& clock) {
    const std::shared_ptr<Company> company = CompanyFactory::Instance().GetCompanyByClockName(clock.Name());
    // Thrown to OnPunchStored, which reports it and lets the stored punch stand.
    if (!company) throw classlib::RuntimeError(91);
    // The ending is added to the whole file name; it does not replace an existing extension.
    return company->QuorivelDatabaseFilename() + ".ARC";
}

std::string WithoutQuotes(std::string text) {
    std::erase(text, '"');
    return text;
}

}  // namespace

// Prepares the manager with the data folder and then connects the handlers. The poll list may be
// null, in which case there is no timed or manual polling. The handlers capture this, so the host
// must stay at one address while they are connected.
ZonTcpHost::ZonTcpHost(const std::string& dataFolder, std::shared_ptr<ClockEntryCollection> clocksToPoll)
    : clocksToPoll_(std::move(clocksToPoll)) {
    manager_.Init(dataFolder);
    if (clocksToPoll_) {
        // The id is kept because the list is shared and may outlive the host; the destructor needs
        // it to take this handler off again.
        timeHitId_ =
            clocksToPoll_->TimeHit.Connect([this](std::shared_ptr<ClockEntry> entry) { OnTimeHit(entry); });
    }
    nextPollCheck_.Elapsed.Connect([this] { ShowNextPoll(); });
    manager_.NewConnectionEvent.Connect([this](ZonClock& clock) { OnNewConnection(clock); });
    // The bool& argument is left unnamed here and in the next two handlers: the host watches these
    // events and does not change the flag.
    manager_.DataReceivedEvent.Connect(
        [this](ZonClock& clock, const std::string& data, bool&) { OnDataReceived(clock, data); });
    manager_.HeaderReceivedEvent.Connect(
        [this](ZonClock& clock, const std::string& header, bool&) { OnHeaderReceived(clock, header); });
    // The data comes by reference, so what OnBeforeWrite puts in it goes back to the manager.
    manager_.BeforeWriteEvent.Connect(
        [this](ZonClock& clock, std::string& data, bool&) { OnBeforeWrite(clock, data); });
    manager_.PunchStoredEvent.Connect(
        [this](ZonClock& clock, const std::string& data) { OnPunchStored(clock, data); });
    manager_.ListenFailedEvent.Connect(
        [this](const std::string& address, int32_t port, const std::string& error) {
            OnListenFailed(address, port, error);
        });
    manager_.ListeningEvent.Connect(
        [this](const std::string& address, int32_t port) { OnListening(address, port); });
    manager_.ClockNameNotFoundEvent.Connect(
        [this](ZonClock& clock, const std::string& name) { OnClockNameNotFound(clock, name); });
    manager_.ConnectErrorEvent.Connect(
        [this](const std::string& address, int32_t port, int32_t, const std::string& description) {
            OnConnectError(address, port, description);
        });
    manager_.NoResponseEvent.Connect([this](ZonClock& clock) { OnNoResponse(clock); });
    manager_.SendingValidationTableEvent.Connect(
        [this](ZonClock& clock, const std::string& table) { OnSendingValidationTable(clock, table); });
    manager_.UploadCancelledEvent.Connect([this](ZonClock& clock) { OnUploadCancelled(clock); });
    manager_.UploadFinishedEvent.Connect([this](ZonClock& clock) { OnUploadFinished(clock); });
    manager_.ValidationTablesRequestedEvent.Connect(
        [this](ZonClock& clock) { OnValidationTablesRequested(clock); });
}

ZonTcpHost::~ZonTcpHost() {
    // Without this a later time hit would call into a destroyed host.
    if (clocksToPoll_) clocksToPoll_->TimeHit.Disconnect(timeHitId_);
    CloseArchives();
}

// The functions stored here capture this, so they must not be called after the host is gone.
void ZonTcpHost::Install(SessionFamilies& families) {
    families.EthLoop = [this] { EthLoop(); };
    families.StopZonHosting = [this] { StopHosting(); };
}

// --- the session ---

void ZonTcpHost::EthLoop() {
    if (IMainWindow* window = MainWindow::Get()) window->SetEndButtonEnabled(true);
    const int32_t mode = Globals::SessionMode;
    if (mode == kAuto || mode == kHost) {
        Status(mode == kAuto ? "Host with scheduled polling mode active." : "Host mode active.");
        SetStatusCaption("Waiting for next event");
        Globals::WriteEventLog(mode == kAuto ? "Ethernet Timed Polling Mode" : "Ethernet Host Mode",
                               "Waiting for Next Event");
        // A manager that is already in host mode keeps its listener when the session starts again.
        if (!manager_.InHostMode()) manager_.HostOrRetry();
        if (mode == kAuto && clocksToPoll_) {
            // Enabled before ShowNextPoll, which stops the timer and returns when it finds the
            // list disabled. The first line is thus shown at once, and the timer takes over from
            // there.
            clocksToPoll_->SetEnabled(true);
            nextPoll_.Forget();
            ShowNextPoll();
            nextPollCheck_.Start();
        }
    } else if (mode == kCall) {
        Status("Manually polling clocks.");
        // Timed polling is off while the list is polled by hand, so no entry is polled twice by a
        // time hit; the earlier setting comes back after the loop.
        const bool timed = clocksToPoll_ && clocksToPoll_->Enabled();
        if (clocksToPoll_) clocksToPoll_->SetEnabled(false);
        openPolls_ = 0;
        if (clocksToPoll_) {
            // A copy: a handler inside a poll may reload the list.
            const ClockEntryCollection::Entries entries(clocksToPoll_->begin(), clocksToPoll_->end());
            for (const auto& entry : entries) {
                if (!entry->Active()) continue;
                Globals::WriteEventLog(
                    "Manual Poll", "Polling Ethernet Clock '" + entry->Name() + "' at " + entry->Address());
                PollEthernetClock(*entry);
            }
            clocksToPoll_->SetEnabled(timed);
        }
    } else {
        MessageBox::Show("Invalid command button setting: " + std::to_string(mode));
    }
}

// Starts one manual poll and returns; the outcome arrives later or during Poll through the
// manager's events. An address that can't be parsed is reported and not counted, since no event
// would follow to count it down.
void ZonTcpHost::PollEthernetClock(const ClockEntry& entry) {
    std::shared_ptr<IPEndPoint> endPoint;
    if (!IPEndPointStatic::TryParse(entry.Address(), endPoint, ZonEthManager::kHostPort)) {
        Status("Invalid IP Address: {0}", {entry.Address()});
        return;
    }
    Status("Polling clock {0} at address {1}", {entry.Name(), endPoint->ToString()});
    SetStatusCaption("Polling " + entry.Name() + " at " + endPoint->ToString());
    // Counted before Poll, so an error event raised inside that call already finds this poll in
    // the count.
    ++openPolls_;
    manager_.Poll(endPoint->Address()->ToString(false), endPoint->Port());
}

// Called when a connection fails or an upload is finished or cancelled. In manual mode the last
// one ends the session through the End button: with two polls open, the first event leaves 1 and
// the second reaches 0 and clicks. In the other modes the session goes on and the count is held at
// 0.
void ZonTcpHost::CountDownPolledClocks() {
    if (Globals::SessionMode != kCall) {
        openPolls_ = 0;
        return;
    }
    if (--openPolls_ < 1) {
        openPolls_ = 0;
        if (IMainWindow* window = MainWindow::Get()) window->EndButton_Click();
    }
}

// The timer stops first, so no new status line appears during the stop. The archives are closed
// last, after the manager has been told to take no more lines, because a punch stored later would
// open its archive again.
void ZonTcpHost::StopHosting() {
    nextPollCheck_.Stop();
    manager_.StopHosting();
    // The calls in hand end with the ACKs already owed; nothing more is taken or asked.
    manager_.TakeNoMoreLines();
    CloseArchives();
}

void ZonTcpHost::Close() {
    StopHosting();
    // Gives the ACKs still owed up to two seconds to leave; StopHosting by itself does not wait
    // for them.
    manager_.LetPendingAcksOut(std::chrono::seconds(2));
}

void ZonTcpHost::ShowNextPoll() {
    // The timer ends itself here once the mode has changed or the list has been disabled, so other
    // code need not stop it for that.
    if (Globals::SessionMode != kAuto || !clocksToPoll_ || !clocksToPoll_->Enabled()) {
        nextPollCheck_.Stop();
        return;
    }
    const classlib::OleDate now = classlib::Now();
    classlib::OleDate when;
    // DateDiff with "n" counts the minute boundaries crossed, so 0 means the same clock minute: a
    // hit at 08:00:05 still counts at 08:00:59 and no longer at 08:01:00. Next also fills in when.
    const std::string next =
        ZonNextPoll::Next(*clocksToPoll_, now, classlib::DateDiff("n", lastTimeHit_, now) == 0, when);
    // The line follows the calls in hand, not in the middle of their lines.
    const bool idle = manager_.SessionCount() == 0 && manager_.QueuedPolls() == 0;
    // An empty text means that there is nothing to announce, and the display is left alone.
    if (!next.empty()) nextPoll_.Show("Waiting for next event", next, when, idle);
}

void ZonTcpHost::OnTimeHit(const std::shared_ptr<ClockEntry>& entry) {
    // The next check (within a second, after every entry of this minute) names the next one.
    lastTimeHit_ = classlib::Now();
    // Uses Parse, which throws on a bad address, where the manual poll uses TryParse. Timed polls
    // are not counted in openPolls_, because the session does not end with them.
    Status("{0} Attempting to poll {1}", {classlib::Now(), entry->Address()});
    try {
        const std::shared_ptr<IPEndPoint> endPoint =
            IPEndPointStatic::Parse(entry->Address(), ZonEthManager::kHostPort);
        manager_.Poll(endPoint->Address()->ToString(false), endPoint->Port());
    } catch (const std::exception& error) {
        // Nothing above the timer would catch it; the next entries still get polled.
        Globals::WriteEventLog("System Error", Status("Invalid IP Address: {0}", {entry->Address()}));
    }
}

// --- the manager's events ---

void ZonTcpHost::OnNewConnection(ZonClock& clock) {
    // Must stand before WriteEventLog, so that the log entry is written under this clock.
    const ClockScope scope(clock);
    // Status runs first, as an argument, and returns the text, so the display and the event log
    // carry the same words.
    Globals::WriteEventLog("Connection Established",
                           Status("Connection established: {0}:{1}", {clock.Address(), clock.Port()}));
}

// Writes to the display and not to the event log, so it needs no ClockScope.
void ZonTcpHost::OnDataReceived(ZonClock& clock, const std::string& data) {
    Status("Packet received from {0}:", {clock.Name()});
    Status(WithoutQuotes(data));
}

void ZonTcpHost::OnHeaderReceived(ZonClock& clock, const std::string& header) {
    const ClockScope scope(clock);
    Status("Received header packet");
    Status("Receiving TCD packets for clock: {0}", {clock.Name()});
    Globals::WriteEventLog("Header Recieved", "Received header packet for clock: " + clock.Name());
    Globals::WriteEventLog("Header Packet", "Header Packet: [" + header + "]");
}

void ZonTcpHost::OnBeforeWrite(ZonClock& clock, std::string& data) {
    const ClockScope scope(clock);
    Globals::WriteEventLog("Setting FName", "Sender.name=[" + clock.Name() + "]");
    // Replaces the record in place before it is stored. The scope above must still be in force,
    // because the transfer reads the clock from the globals.
    data = Transfer::AssignDepartmentsAndJobs(data);
    // The archive line follows once the punch is in the database.
}

void ZonTcpHost::OnPunchStored(ZonClock& clock, const std::string& data) {
    const ClockScope scope(clock);
    try {
        // The lookup by name is inside the try as well, so a clock without a company is reported
        // like a failed write.
        const auto name = ArchiveName(clock);
        // The first punch for an archive creates an empty entry; later punches find it under the
        // same name.
        Transfer::HeldAppend& held = archives_[name.string()];
        // A file already held open is used directly, which saves the search on disk for each
        // punch. Otherwise the search may return an existing file under a different name.
        const auto archive = held.Holds(name) ? name : classlib::Paths::ResolveExisting(name);
        Globals::WriteEventLog("AppendAllText", "FName:" + archive.string());
        // The last argument is false when the search found another name, and the file is then
        // closed again after this line.
        AppendToArchive(held, archive, data + "\r\n", archive == name);
        Globals::WriteEventLog("Completed", "WriteAllText");
    } catch (const std::exception& error) {
        // The punch is stored: failing it now would only make the clock send it again.
        Globals::WriteEventLog("System Error", Status("Error: {0}", {std::string(error.what())}));
        if (IMainWindow* window = MainWindow::Get()) window->ShowError();
    }
}

// Opening and closing the archive for each punch cost more than the rest of its line.
void ZonTcpHost::AppendToArchive(Transfer::HeldAppend& held, const std::filesystem::path& archive,
                                 const std::string& line, bool keep) {
    // Returns false when the archive is not held, as for its first punch; the line is then written
    // through a stream opened for it.
    if (held.Append(archive, line)) return;
    // Binary mode keeps the CR LF of the line as it is, and app adds to an existing archive or
    // creates a new one.
    std::ofstream file(archive, std::ios::binary | std::ios::app);
    file << line;
    // Closed before the test, because buffered text may reach the disk only now; a full disk then
    // shows up as a failed stream and raises the exception.
    file.close();
    if (!file) throw classlib::IOException("Couldn't append to " + archive.string());
    // Only a file under the archive's own name stays open: the look by name finds no other.
    if (keep) held.Hold(archive);
}

void ZonTcpHost::CloseArchives() {
    // Destroys the held files with their entries. The next punch starts with a new entry and
    // searches for its archive again.
    archives_.clear();
}

void ZonTcpHost::OnListenFailed(const std::string& address, int32_t port, const std::string& error) {
    // The stop ended the listen (the wait for its address): the address did not fail.
    if (events::StopDue()) {
        Globals::WriteEventLog("Host mode not started",
                               Status("Listening on {0}:{1} not begun: {2}.", {address, port, ZonSerialCall::StopCause()}));
        return;
    }
    Globals::WriteEventLog("System Error",
                           Status("Could not listen on {0}:{1}: {2} Trying again every 30 seconds.",
                                  {address, port, error}));
    if (IMainWindow* window = MainWindow::Get()) window->ShowError();
}

void ZonTcpHost::OnListening(const std::string& address, int32_t port) {
    Globals::WriteEventLog("Ethernet Host Mode", Status("Listening on {0}:{1}.", {address, port}));
}

void ZonTcpHost::OnClockNameNotFound(ZonClock& clock, const std::string& clockName) {
    // The clock may have no company at this point; ClockScope then leaves the current one, and the
    // entries below still carry the clock's name.
    const ClockScope scope(clock);
    Globals::WriteEventLog("System Error", Status("Database for clock '{0}' not found.", {clockName}));
    Globals::WriteEventLog("ClockNameNotFound Event:ZonClock.Name", "ZonClock.Name = " + clock.Name());
    Globals::WriteEventLog("ClockNameNotFound Event:ZonClock.Qv3Folder",
                           "ZonClock.Qv3Folder = " + clock.Qv3Folder());
}

// Gets an address and no clock, so there is no ClockScope to set. A failed connection also ends a
// manual poll and has to be counted.
void ZonTcpHost::OnConnectError(const std::string& address, int32_t port, const std::string& description) {
    Globals::WriteEventLog("System Error", Status("Error: {0} for {1}:{2}", {description, address, port}));
    CountDownPolledClocks();
}

void ZonTcpHost::OnNoResponse(ZonClock& clock) {
    const ClockScope scope(clock);
    Globals::WriteEventLog(
        "System Error - No Response",
        Status("No response from {0}", {Peer(clock)}));
}

void ZonTcpHost::OnSendingValidationTable(ZonClock& clock, const std::string& tableName) {
    Status("Sending validation table {0} to {1}", {tableName, Peer(clock)});
}

void ZonTcpHost::OnUploadCancelled(ZonClock& clock) {
    {
        // The inner block puts the globals back before CountDownPolledClocks, which may click the
        // End button; that handler must not run under this clock's name.
        const ClockScope scope(clock);
        // The cause follows the system's text, so that a refused punch says why.
        std::string text = "Upload cancelled for {0}:{1}";
        // The third value is passed in either case, but it shows only when this placeholder has
        // been added.
        if (!clock.CancelReason().empty()) text += ": {2}";
        Globals::WriteEventLog("Upload Cancelled",
                               Status(text, {clock.Address(), clock.Port(), clock.CancelReason()}));
    }
    CountDownPolledClocks();
}

void ZonTcpHost::OnUploadFinished(ZonClock& clock) {
    {
        // Closed before the countdown for the same reason as in OnUploadCancelled.
        const ClockScope scope(clock);
        // An empty line on the display sets the end of the upload apart from its packets.
        Status("");
        Globals::WriteEventLog("Upload Complete", Status("Upload complete for {0}", {Peer(clock)}));
    }
    CountDownPolledClocks();
}

// Display only, like OnSendingValidationTable: neither writes to the event log, so the globals
// stay untouched.
void ZonTcpHost::OnValidationTablesRequested(ZonClock& clock) {
    Status("Validation tables requested from clock {0}", {Peer(clock)});
}

}  // namespace qv
