#include "fingerprint/Kx7HostSession.h"

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7HostManager.h"
#include "fingerprint/Kx7PacketWriter.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/TransferFiles.h"

namespace qv {

using classlib::Variant;

namespace {

void Line(const std::string& format, const std::vector<Variant>& values) {
    if (IMainWindow* window = MainWindow::Get()) window->LogLine(format, values);
}

std::string Description(const std::exception& error) {
    if (const auto* known = dynamic_cast<const classlib::Exception*>(&error)) return known->Message();
    return error.what();
}

void ReportError(const std::exception& error) {
    const int32_t number = Transfer::ErrorNumber(error);
    Line("{0} - Error in ReceivedPunch - {1}: {2}",
         {Variant(classlib::Now()), Variant(number), Variant(Description(error))});
    Globals::WriteEventLog("Error In ReceivedPunch event", "Error: " + std::to_string(number) + ": " + Description(error));
}

// Takes the punch into the visit; one that cannot be converted goes to BADPUNCH.TXT with the visit.
void mKx7Host_ReceivedPunch(Kx7Clock& clock, bool& disconnect, Kx7PacketWriter& writer) {
    // Nothing of the visit can be stored: it stays on the clock.
    const auto keptNowhere = [&](const std::exception& error) {
        ReportError(error);
        disconnect = true;
    };
    try {
        writer.Begin();
        if (writer.AlreadyKept(clock)) {
            Line("{0} - {1} - ID: {2} Time: {3} already in BADPUNCH.TXT",
                 {Variant(classlib::Now()), Variant(clock.Name()), Variant(clock.BadgeId()), Variant(clock.Timestamp())});
            return;
        }
    } catch (const std::exception& error) {
        return keptNowhere(error);
    }
    try {
        writer.Add(clock);
        Line("{0} - {1} - ID: {2} Time: {3}",
             {Variant(classlib::Now()), Variant(clock.Name()), Variant(clock.BadgeId()), Variant(clock.Timestamp())});
    } catch (const std::exception& error) {
        ReportError(error);
        try {
            writer.PutAside(clock, std::to_string(Transfer::ErrorNumber(error)) + ": " + Description(error));
        } catch (const std::exception& second) {
            keptNowhere(second);
        }
    }
}

}  // namespace

Kx7HostSession::Kx7HostSession() : manager_(std::make_shared<Kx7HostManager>()) {
    Kx7HostManager& m = *manager_;
    m.OnConnectingClock.Connect([](Kx7Clock& clock) {
        Line("{0} - Connecting to {1}", {Variant(classlib::Now()), Variant(clock.Name())});
        events::DoEvents();
    });
    m.OnDisconnectingClock.Connect([&m](Kx7Clock& clock) {
        Line("{0} - Disconnecting {1}", {Variant(classlib::Now()), Variant(clock.Name())});
        // Not while hosting ends: End may be inside a visit, or the message loop already gone.
        if (!m.Cancelled()) events::DoEvents();
    });
    m.OnFailedToConnect.Connect([](Kx7Clock& clock) {
        Line("{0} - No Connection {1} ({2})",
             {Variant(classlib::Now()), Variant(clock.Name()), Variant(clock.ConnectFailure())});
    });
    m.OnNoClocksToHost.Connect(
        [] { Line("{0} - No Clocks to Host, Auto Reconnect Enabled...", {Variant(classlib::Now())}); });
}

Kx7HostSession::~Kx7HostSession() { Dispose(); }

namespace {
// Opened and read once, so its journal outlives the connections of single punches; none on failure.
std::shared_ptr<dao::Database> Hold(const std::string& path) {
    try {
        auto database = dao::Database::Open(path);
        database->OpenRecordset("SELECT COUNT(*) FROM sqlite_master", dao::RecordsetType::Snapshot);
        return database;
    } catch (const std::exception&) {
        return nullptr;  // each punch then reports its own failure to open
    }
}
}  // namespace

void Kx7HostSession::BeginHosting() {
    use_ = std::make_unique<frmCZKEM::Use>();
    if (Globals::CurrentCompany) clockDatabase_ = Hold(Globals::CurrentCompany->QuorivelDatabaseFilename() + ".mdb");
    companyDatabase_ = Hold(CompanyFactory::Instance().DatabaseName());
    // Punches are written through the databases held open (without one each visit opens its own).
    writer_ = std::make_shared<Kx7PacketWriter>(clockDatabase_, companyDatabase_);
    manager_->SetClockDatabase(clockDatabase_);
    manager_->OnReceivedPunch.Connect(
        [writer = writer_](Kx7Clock& clock, bool& disconnect) { mKx7Host_ReceivedPunch(clock, disconnect, *writer); });
    manager_->OnStoringVisit.Connect([writer = writer_](Kx7Clock&, bool& stored) { stored = writer->Store(); });
    // Read again after a stop between a visit's store and its clear: skipped, not stored twice.
    manager_->SetStoredCheck([writer = writer_](const Kx7Clock& clock) { return writer->WasTaken(clock); });
    manager_->OnLogCleared.Connect([writer = writer_](Kx7Clock& clock) { writer->LogCleared(clock); });
    manager_->OnVisitEnded.Connect([writer = writer_](Kx7Clock&) { writer->Abandon(); });
    // Held for the call: End inside the first cycle releases this session.
    const auto manager = manager_;
    manager->BeginHosting();
}

void Kx7HostSession::Dispose() {
    manager_->Dispose();
    if (writer_) writer_->Abandon();
    use_.reset();
    clockDatabase_.reset();
    companyDatabase_.reset();
}

}  // namespace qv
