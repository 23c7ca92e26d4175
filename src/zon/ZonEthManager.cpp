/*
 * Opens connections to clocks in two ways and keeps their sessions in one map. A poll goes from
 * the front of the queue to a connecting socket, a call comes in through the listening socket, and
 * both end in AddClock, which gives the socket to a new session with this object as its callback.
 * The session reports back through the callback methods, which raise the matching events; the two
 * that end an upload also take the session out of the map. Init belongs before the first
 * connection, since a session gets the folder when it is made.
 */
#include "zon/ZonEthManager.h"

#include <algorithm>
#include <utility>

#include "comm/CSocketMaster.h"
#include "comm/IPEndPoint.h"
#include "comm/IPEndPointStatic.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/ParameterOverride.h"
#include "platform/events/MessageLoop.h"
#include "platform/registry/Registry.h"
#include "zon/ZonClock.h"
#include "zon/ZonError.h"

namespace qv {

ZonEthManager::ZonEthManager() : hostSocket_(std::make_unique<CSocketMaster>()) {
    // The host socket lives as long as the manager, so these handlers are connected once and stay
    // through every close and new listen.
    hostSocket_->ConnectionRequestEvent.Connect(
        [this](int32_t requestId) { OnConnectionRequest(requestId); });
    hostSocket_->ErrorEvent.Connect([this](int16_t number, std::string& description, int32_t, std::string,
                                           std::string, int32_t, bool&) { OnHostError(number, description); });
    // A direct Host() that succeeds does not stop the timer, so a tick must check that listening
    // is still wanted and not already running.
    relisten_.Elapsed.Connect([this] {
        if (hostWanted_ && !inHostMode_) HostOrRetry();
    });
}

ZonEthManager::~ZonEthManager() {
    // The sessions were given this object as their callback, so they are shut down while it still
    // exists.
    for (auto& [key, session] : sessions_) session->Dispose();
}

void ZonEthManager::Init(const std::string& folder) {
    // Each trailing backslash goes, so "C:\Q\\" becomes "C:\Q"; a text of backslashes alone ends
    // up empty, which the loop's empty test allows for.
    qv3Folder_ = folder;
    while (!qv3Folder_.empty() && qv3Folder_.back() == '\\') qv3Folder_.pop_back();
    companies_ = &CompanyFactory::Instance();
    try {
        listenAddress_ =
            registry::Registry().GetString(InstallInformation::kProductKey, kListenAddressValue, "");
    } catch (const std::exception&) {
        listenAddress_.clear();  // all interfaces
    }
    try {
        maxSessions_ = ParameterOverride().MaxHostSessions();
    } catch (const std::exception&) {
        // An unreadable settings file leaves the default.
    }
}

// --- polling ---

void ZonEthManager::Poll(const std::string& address, int32_t port) {
    pollQueue_.push_back(IPEndPointStatic::Parse(address, port));
    // The end point being connected stays in front until its connect ends, so a size of 1 means
    // nothing was under way and this poll must start itself. A larger queue is moved on by the
    // entry in front.
    if (pollQueue_.size() == 1) PollNext();
}

// Starts the connect for the end point in front without removing it; OnPollConnected or
// OnPollError pops it. On an empty queue it only closes and drops the current poll socket.
void ZonEthManager::PollNext() {
    if (pollSocket_) pollSocket_->CloseSck();
    pollSocket_.reset();
    if (pollQueue_.empty()) return;
    const std::shared_ptr<IPEndPoint> head = pollQueue_.front();
    pollSocket_ = std::make_unique<CSocketMaster>();
    // The ids are kept so that OnPollConnected can detach both handlers before a session takes the
    // socket.
    pollConnectId_ = pollSocket_->ConnectEvent.Connect([this] { OnPollConnected(); });
    pollErrorId_ = pollSocket_->ErrorEvent.Connect([this](int16_t number, std::string& description, int32_t,
                                                          std::string, std::string, int32_t,
                                                          bool&) { OnPollError(number, description); });
    try {
        pollSocket_->SetProtocol(sckTCPProtocol);
        pollSocket_->Connect(head->Address()->ToString(false), classlib::Variant(head->Port()));
    } catch (const std::exception& error) {
        // A connect that throws at once takes the same path as one that fails later: it is
        // reported, popped, and the next end point gets its turn.
        OnPollError(ZonError::Number(error), error.what());
    }
}

void ZonEthManager::OnPollConnected() {
    // A poll whose connect completes once a stop is raised (End, the program's
    // close: the queue goes with it) starts no session: it is closed unasked.
    if (events::StopDue()) {
        // The queue is emptied first, so PollNext closes this socket and connects nothing more.
        pollQueue_.clear();
        PollNext();
        return;
    }
    // Moving the socket out leaves pollSocket_ null, so the PollNext below cannot close the
    // connection the session now owns.
    std::unique_ptr<CSocketMaster> socket = std::move(pollSocket_);
    // Left connected, the poll's handlers would treat a later error of the running session as a
    // failed poll and pop an end point that has nothing to do with it.
    socket->ConnectEvent.Disconnect(pollConnectId_);
    socket->ErrorEvent.Disconnect(pollErrorId_);
    const std::shared_ptr<ZonClock> session = AddClock(std::move(socket));
    NewConnectionEvent.Raise(*session);
    session->Start();
    // Popped only after the session has started: a Poll made by a handler above still finds this
    // entry in front and does not start a second connect. The handler may also have emptied the
    // queue.
    if (!pollQueue_.empty()) pollQueue_.pop_front();
    PollNext();
}

void ZonEthManager::OnPollError(int32_t number, const std::string& description) {
    // Host and port are read while the socket exists, because PollNext destroys it.
    const std::string host = pollSocket_ ? pollSocket_->RemoteHost() : std::string();
    const int32_t port = pollSocket_ ? pollSocket_->RemotePort() : 0;
    ConnectErrorEvent.Raise(host, port, number, description);
    if (!pollQueue_.empty()) pollQueue_.pop_front();
    PollNext();
}

// --- hosting ---

void ZonEthManager::Host() {
    // Hosting while already listening closes the old listener first, so a changed port or address
    // takes effect.
    if (hostSocket_->State() != sckClosed) hostSocket_->CloseSck();
    hostSocket_->SetLocalPort(hostPort_);
    if (!listenAddress_.empty()) hostSocket_->Bind(classlib::Variant(hostPort_), listenAddress_);
    hostSocket_->Listen();
    // A free port chosen by the system stays the port of the next listens.
    if (hostPort_ == 0) hostPort_ = hostSocket_->LocalPort();
    inHostMode_ = true;
}

void ZonEthManager::HostOrRetry() {
    hostWanted_ = true;
    try {
        Host();
    } catch (const std::exception& error) {
        // Host() leaves the flag alone when it fails; were it still true, the timer's check would
        // skip each retry.
        inHostMode_ = false;
        try {
            hostSocket_->CloseSck();  // gives back the descriptor until the next try
        } catch (const std::exception&) {
        }
        // A stop that ended the listen (the wait for its address) ends the hosting: no new try.
        relisten_.SetEnabled(!events::StopDue());
        // The same cause on every tick is announced once, but causes A, B, A in turn are announced
        // three times.
        if (listenError_ != error.what()) {
            listenError_ = error.what();
            ListenFailedEvent.Raise(ListenAddressText(), hostPort_, listenError_);
        }
        return;
    }
    relisten_.SetEnabled(false);
    // A stored text means a failure was announced, so a listen that works the first time raises no
    // ListeningEvent.
    if (!listenError_.empty()) {
        listenError_.clear();
        ListeningEvent.Raise(ListenAddressText(), hostPort_);
    }
}

void ZonEthManager::StopHosting() {
    hostWanted_ = false;
    relisten_.SetEnabled(false);
    // With the old failure forgotten, a later HostOrRetry announces the same cause afresh.
    listenError_.clear();
    if (hostSocket_->State() != sckClosed) hostSocket_->CloseSck();
    inHostMode_ = false;
}

void ZonEthManager::TakeNoMoreLines() {
    pollQueue_.clear();
    // Closes a poll still connecting.
    PollNext();
    for (const auto& [key, session] : sessions_) session->TakeNoMoreLines();
}

void ZonEthManager::LetPendingAcksOut(std::chrono::milliseconds limit) {
    TakeNoMoreLines();
    // Looks at the map anew on each call, so a session that leaves it during the wait no longer
    // counts.
    const auto syncing = [&] {
        return std::any_of(sessions_.begin(), sessions_.end(),
                           [](const auto& entry) { return entry.second->Syncing(); });
    };
    // A punch committed at the stop is let go of by the clock only at its ACK.
    if (syncing()) events::RestThroughStop([&] { return !syncing(); }, limit);
}

std::string ZonEthManager::ListenAddressText() const {
    return listenAddress_.empty() ? "0.0.0.0" : listenAddress_;
}

void ZonEthManager::OnConnectionRequest(int32_t requestId) {
    const std::string caller = hostSocket_->RemoteHostIP() + ":" + std::to_string(hostSocket_->RemotePort());
    // Each call holds a descriptor: past the cap the caller is dropped (the
    // request is closed when this returns) before the limit reaches the real clocks.
    if (SessionCount() >= maxSessions_) {
        // The count includes polled sessions: with a cap of 256, 200 calls and 56 polls already
        // refuse the next caller.
        Globals::WriteEventLog("Connection Refused", "Call from " + caller + " refused: " +
                                                         std::to_string(SessionCount()) + " calls open.");
        return;
    }
    // Anyone may call the port: every call is logged with where it came from.
    Globals::WriteEventLog("Connection Request", "Call from " + caller);
    // The listener stays open: closing it would drop every clock waiting behind this one.
    auto socket = std::make_unique<CSocketMaster>();
    // Only the owner of the socket changes in the move, so this reference stays good for the
    // accept.
    CSocketMaster& connection = *socket;
    const std::shared_ptr<ZonClock> session = AddClock(std::move(socket));
    try {
        connection.Accept(requestId);
        NewConnectionEvent.Raise(*session);
        session->AwaitFirstLine();
    } catch (const std::exception& error) {
        Globals::WriteEventLog("System Error", std::string("Accept failed: ") + error.what());
        // The session was put in the map before the accept, so a failure has to take it out again,
        // unless a handler has already ended it.
        if (sessions_.count(session->Key())) EndSession(*session);
    }
}

// The listener's own failure (descriptors ran out at an accept): without a
// new socket nothing would listen again until a restart.
void ZonEthManager::OnHostError(int32_t number, const std::string& description) {
    Globals::WriteEventLog("System Error", "Couldn't accept a call on port " + std::to_string(hostPort_) +
                                               ": " + std::to_string(number) + " " + description);
    // An error that arrives after StopHosting must not open the port again. Either flag is enough
    // to go on, since a direct Host() sets only inHostMode_.
    if (!hostWanted_ && !inHostMode_) return;
    inHostMode_ = false;
    HostOrRetry();
}

// --- sessions ---

std::shared_ptr<ZonClock> ZonEthManager::AddClock(std::unique_ptr<CSocketMaster> socket) {
    auto session = std::make_shared<ZonClock>();
    // Without Init the list pointer is still null, so the process-wide list is fetched here.
    session->Init(std::move(socket), this, companies_ ? companies_ : &CompanyFactory::Instance(), qv3Folder_);
    sessions_[session->Key()] = session;
    return session;
}

void ZonEthManager::RemoveClock(ZonClock& session) {
    sessions_.erase(session.Key());
}

void ZonEthManager::EndSession(ZonClock& session) {
    // The caller may be the session itself, in the middle of a report; without this reference the
    // erase could destroy it before Dispose runs.
    const std::shared_ptr<ZonClock> keep = session.shared_from_this();
    RemoveClock(session);
    session.Dispose();
}

void ZonEthManager::DataReceived(ZonClock& sender, const std::string& data, bool& cancel) {
    DataReceivedEvent.Raise(sender, data, cancel);
}

void ZonEthManager::UploadFinished(ZonClock& sender) {
    // The event goes out before the session is disposed, so handlers can still read its name and
    // state.
    UploadFinishedEvent.Raise(sender);
    EndSession(sender);
}

void ZonEthManager::HeaderReceived(ZonClock& sender, const std::string& header, bool& cancel) {
    HeaderReceivedEvent.Raise(sender, header, cancel);
}

void ZonEthManager::UploadCancelled(ZonClock& sender) {
    UploadCancelledEvent.Raise(sender);
    EndSession(sender);
}

void ZonEthManager::EmployeEntrySent(ZonClock& sender, const std::string& name, int32_t cardId) {
    EmployeeEntrySentEvent.Raise(sender, name, cardId);
}

void ZonEthManager::DepartmentEntrySent(ZonClock& sender, int32_t department) {
    DepartmentEntrySentEvent.Raise(sender, department);
}

void ZonEthManager::JobCodeEntrySent(ZonClock& sender, const std::string& jobCode) {
    JobCodeEntrySentEvent.Raise(sender, jobCode);
}

void ZonEthManager::SendingValidationTable(ZonClock& sender, const std::string& tableName) {
    SendingValidationTableEvent.Raise(sender, tableName);
}

void ZonEthManager::ValidationTablesRequested(ZonClock& sender) {
    ValidationTablesRequestedEvent.Raise(sender);
}

// Only raises the event; the session stays in the map until UploadCancelled or UploadFinished ends
// it.
void ZonEthManager::NoResponse(ZonClock& sender) {
    NoResponseEvent.Raise(sender);
}

void ZonEthManager::ClockNameNotFound(ZonClock& sender, const std::string& clockName) {
    ClockNameNotFoundEvent.Raise(sender, clockName);
}

void ZonEthManager::Disconnected(ZonClock& sender) {
    DisconnectedEvent.Raise(sender);
}

void ZonEthManager::BadDataReceived(ZonClock& sender, const std::string& data) {
    BadDataReceivedEvent.Raise(sender, data);
}

void ZonEthManager::BeforeWrite(ZonClock& sender, std::string& data, bool& cancel) {
    // Both data and cancel are passed on by reference, so a handler's change to either gets back
    // to the session that asked.
    BeforeWriteEvent.Raise(sender, data, cancel);
}

void ZonEthManager::PunchStored(ZonClock& sender, const std::string& data) {
    PunchStoredEvent.Raise(sender, data);
}

}  // namespace qv
