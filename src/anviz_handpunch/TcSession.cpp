#include "anviz_handpunch/TcSession.h"

#include "anviz_handpunch/AnvizSessionLoop.h"
#include "anviz_handpunch/Comm1TcConnection.h"
#include "anviz_handpunch/TcLinkLibrary.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "records/ITcdWriter.h"
#include "records/TransferFiles.h"
#include "tclink/IGetAllNewPunchesCommand.h"

namespace qv {

using L = AnvizSessionLoop;

namespace {

constexpr int32_t kSerial = 2;

// Files the punches as one punch file of the day and sends it to the database.
void File(const tclink::TCPunchList& punches) {
    IMainWindow& window = L::Window();
    Globals::RecordsInBatch = static_cast<int32_t>(punches.size());
    L::Quietly([&] { window.OpenFile(); });
    if (SessionState::mStopRequested) return;
    for (const auto& punch : punches) {
        L::Quietly([&] {
            if (!Globals::TcdWriter) throw classlib::RuntimeError(91);
            Globals::TcdWriter->WriteRecord(TcSession::ToTcdRecord(*punch));
        });
    }
    L::Quietly([] { classlib::TextFile::Close(Globals::TcdFileNumber); });
    SessionState::mDataReceived = true;
    L::Quietly([&] { window.SendBatchToDatabase(); });
}

// The raw lines the library could not read, kept where a person will find them.
void KeepBadLines(const classlib::Exception& error) {
    const auto lines = error.Data().find("Lines");
    if (lines == error.Data().end() || lines->second.empty()) return;
    for (const std::string& line : classlib::Strings::Split(lines->second, '\n')) {
        L::Quietly([&] { Transfer::AppendBadPunchLine(classlib::Strings::TrimEnd(line, "\r")); });
    }
    L::Quietly([&] {
        Globals::WriteEventLog("Punch not appended (transferred to file BADPUNCH.TXT)", error.Message());
    });
    L::Quietly([] { L::Window().ShowError(); });
}

}  // namespace

void TcSession::CommLoopTC() {
    L::Run({kSerial, "TC100/200 only support serial connection.", "{0} Opening Com Port",
            "Com Port: " + std::to_string(Globals::CommPort) + " (TC100/200 Serial) ", OutBoundTC});
}

void TcSession::OutBoundTC() {
    IPollList* grid = nullptr;
    L::Quietly([&] { grid = L::Window().PollListGrid(); });
    if (!grid || !L::ChooseEntry(*grid)) return;
    L::Announce(*grid);
    if (Globals::ConnectionType == kSerial) Download();
    L::Advance(*grid);
}

void TcSession::Download() {
    IMainWindow& window = L::Window();
    serial::ISerialPort& port = window.Comm1();
    L::Quietly([&] { port.SetSettings("57600,n,8,1"); });
    L::Quietly([&] { port.SetInputLen(0); });
    L::Quietly([&] { port.SetCommPort(Globals::CommPort); });
    Globals::ClockName = Globals::CompanyClockName;

    static bool missingLogged = false;
    auto constructors = TcLinkLibrary::Constructors();
    auto download = TcLinkLibrary::Create<tclink::IGetAllNewPunchesCommand>(tclink::kGetAllNewPunchesCommandClassId);
    if (!constructors || !download) {
        if (!missingLogged) {
            missingLogged = true;
            L::Quietly([&] { window.LogLine("{0} TC100/200 library not loaded: {1}", {classlib::Now(), TcLinkLibrary::Error()}); });
        }
        return;
    }
    // The pass runs the download itself, so the punches it received survive
    // a failure: the clock counts a punch handed over once it sent it.
    auto cnn = std::make_shared<Comm1TcConnection>(window);
    std::shared_ptr<tclink::ITcLinkManager> manager;
    try {
        manager = constructors->NewTcLinkManager(cnn);
        manager->Connect();
        download->Execute(cnn);
    } catch (const classlib::Exception& error) {
        L::Quietly([&] { window.LogLine("{0} TC100/200 download failed: {1}", {classlib::Now(), error.Message()}); });
        L::Quietly([&] { Globals::WriteEventLog("TC100/200 download failed", error.Message()); });
        KeepBadLines(error);
    } catch (const std::exception&) {
    }
    if (!download->Punches().empty()) File(download->Punches());
}

TcdRecord TcSession::ToTcdRecord(const tclink::ITCPunch& punch) {
    TcdRecord record;
    record.SetBadgeId(punch.BadgeID());
    record.SetSequenceNumber(1);
    record.SetClockNumber("1");
    record.SetPunchClass("1");
    const classlib::Variant when(punch.TimeStamp());
    if (punch.PunchType() == 1) {
        record.SetPunchType("I");
        record.SetDateIn(when);
        record.SetTimeIn(when);
    } else {
        record.SetPunchType("O");
        record.SetDateOut(when);
        record.SetTimeout(when);
    }
    return record;
}

}  // namespace qv
