#include "anviz_handpunch/TcSession.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "anviz_handpunch/AnvizSessionLoop.h"
#include "anviz_handpunch/Comm1TcConnection.h"
#include "anviz_handpunch/TcLinkLibrary.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "records/ITcdWriter.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"
#include "tclink/IGetAllNewPunchesCommand.h"
#include "tclink/IReceivedBadLines.h"

namespace qv {

using L = AnvizSessionLoop;

namespace {

constexpr int32_t kSerial = 2;
const std::string kBadPunchEvent = "Punch not appended (transferred to file BADPUNCH.TXT)";

// The window line for a missing library is shown once a session.
bool libraryReported = false;

// A step the pass goes on past; its error is traced under the step's name.
bool Quietly(const std::string& step, const std::function<void()>& body) {
    return StepErrors::Quietly("TC100/200 " + step, body);
}

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What became of the punches and lines of one download.
struct Outcome {
    size_t stored = 0;    // written to the punch file, put on the disk and sent to the database
    size_t unsynced = 0;  // written to the punch file and sent to the database, but not put on the disk
    size_t kept = 0;      // lines put in BADPUNCH.TXT
    size_t lost = 0;      // lines that not even BADPUNCH.TXT took (traced with their text)
    std::string firstLost;

    std::string Text() const {
        std::string text = Count(stored, "punch", "punches") + " stored, " + Count(kept, "line", "lines") +
                           " to BADPUNCH.TXT";
        if (unsynced > 0)
            text += ", " + Count(unsynced, "punch", "punches") +
                    " sent to the database from a punch file not on the disk";
        if (lost > 0) text += ", " + Count(lost, "line", "lines") + " lost (see the debug log)";
        return text;
    }
};

// Keeps the lines where a person will find them; a line BADPUNCH.TXT does
// not take is at least in the debug log, with its text.
void KeepLines(const std::vector<std::string>& lines, Outcome& outcome) {
    for (const std::string& line : lines) {
        if (Quietly("keep in BADPUNCH.TXT", [&] { Transfer::AppendBadPunchLine(line); })) {
            ++outcome.kept;
            continue;
        }
        if (outcome.lost++ == 0) outcome.firstLost = line;
        StepErrors::Quietly("TC100/200 debug log", [&] { Globals::WriteDebugLog("TC100/200 punch line not kept: {0}", line); });
    }
}

// Files the punches of one download as they arrive, in a new punch file of
// the day opened before the clock is asked for any, sent to the database at
// the end; a download that put no punch in it removes it.
// The clock lets go of a punch once it sent it, so each batch is on the disk
// before the clock is asked for anything more; the file is registered for
// the start-up recovery when it is opened, so a kill before the import still
// gets it imported once. Lines that did not parse, as the library offers them
// so far, go raw to BADPUNCH.TXT at the same time. Punches the file does not
// take (it did not open, or a write failed) go there as their punch-file
// lines. The first line kept has its event row at once, so that a kill
// before the end's summary leaves none without one. An End pressed during
// the download does not stop this: the clock has handed the punches over
// already. A file that did not open, or a batch that is not safe on the disk
// (its sync failed, or a line was kept nowhere), must let the clock keep the
// rest: Halt() then says why.
class PunchFiler {
  public:
    // The file the punches will go to, before the clock is asked for them.
    void BeforePunches() {
        if (!opened_) Open();
    }

    // Files the punches and keeps the bad lines received since the last call.
    void Take(const tclink::TCPunchList& punches, const std::vector<std::string>& badLines) {
        if (badKept_ < badLines.size()) {
            const std::vector<std::string> fresh(badLines.begin() + static_cast<std::ptrdiff_t>(badKept_),
                                                 badLines.end());
            badKept_ = badLines.size();
            Keep(fresh, outcome, "a punch line that does not read: " + fresh.front());
        }
        if (filed_ >= punches.size()) return;
        if (!opened_) Open();
        std::vector<std::string> unwritten;
        size_t wrote = 0;
        for (; filed_ < punches.size(); ++filed_) {
            const TcdRecord record = TcSession::ToTcdRecord(*punches[filed_]);
            if (writer_) {
                try {
                    writer_->WriteRecord(record);
                    ++wrote;
                    continue;
                } catch (const std::exception& error) {
                    // The file may hold part of this line: nothing more goes to it.
                    why_ = "writing " + Globals::TcdFileName + " failed: " + error.what();
                    StepErrors::Trace("TC100/200 write punch file", why_);
                    writer_.reset();
                }
            }
            std::string line;
            record.AppendTcdString(line, 1);
            unwritten.push_back(std::move(line));
        }
        if (wrote > 0) Sync(wrote);
        // What the file holds, not what went to BADPUNCH.TXT.
        Globals::RecordsInBatch = static_cast<int32_t>(outcome.stored + outcome.unsynced);
        unwritten_ += unwritten.size();
        if (!unwritten.empty()) Keep(unwritten, kept_, why_);
    }

    // Files what is left, closes the file, says what it did not take and
    // sends it to the database.
    void Finish(const tclink::TCPunchList& punches, const std::vector<std::string>& badLines) {
        Take(punches, badLines);
        IMainWindow& window = L::Window();
        if (file_ != 0 && classlib::TextFile::IsOpen(file_))
            Quietly("close punch file", [&] { classlib::TextFile::Close(file_); });
        outcome.kept += kept_.kept;
        if (outcome.lost == 0) outcome.firstLost = kept_.firstLost;
        outcome.lost += kept_.lost;
        if (unwritten_ > 0) {
            const std::string text = Count(unwritten_, "punch", "punches") + " not in the punch file (" + why_ +
                                     "): " + Count(kept_.kept, "line", "lines") + " to BADPUNCH.TXT";
            Quietly("log line", [&] { window.LogLine("{0} TC100/200 {1}", {classlib::Now(), text}); });
            Quietly("event log", [&] { Globals::WriteEventLog(kBadPunchEvent, text); });
            Quietly("error indicator", [&] { window.ShowError(); });
        }
        // A download that gives no punch writes no file, and sends no batch.
        if (outcome.stored + outcome.unsynced == 0) {
            if (made_) Discard();
            return;
        }
        SessionState::mDataReceived = true;
        Quietly("send batch to database", [&] { window.SendBatchToDatabase(); });
    }

    // Why the clock must not be asked for more; empty while all it sent is kept.
    std::string Halt() const {
        if (opened_ && !made_) return why_;
        if (!unsyncedWhy_.empty()) return unsyncedWhy_;
        if (outcome.lost + kept_.lost > 0)
            return "BADPUNCH.TXT did not take a line the clock sent: " +
                   (outcome.lost > 0 ? outcome.firstLost : kept_.firstLost);
        return {};
    }

    Outcome outcome;

  private:
    // Written punches count as stored once they are on the disk. Those the
    // sync failed on are still imported with the file, but the download ends.
    void Sync(size_t written) {
        try {
            classlib::TextFile::SyncToDisk(file_);
            outcome.stored += written;
            return;
        } catch (const std::exception& error) {
            if (unsyncedWhy_.empty())
                unsyncedWhy_ = "the punch file could not be put on the disk: " + std::string(error.what());
            StepErrors::Trace("TC100/200 sync punch file", error.what());
        }
        outcome.unsynced += written;
    }

    void Open() {
        opened_ = true;
        // A file number or writer left from an earlier pass must not pass for this file.
        Globals::TcdFileNumber = 0;
        Globals::TcdWriter.reset();
        Quietly("open punch file", [&] { L::Window().OpenFile(); });
        file_ = Globals::TcdFileNumber;
        name_ = Globals::TcdFileName;
        if (file_ != 0 && classlib::TextFile::IsOpen(file_)) writer_ = Globals::TcdWriter;
        made_ = writer_ != nullptr;
        if (!writer_) why_ = "the punch file could not be opened";
    }

    // The file opened for punches the clock did not send, or that all went to
    // BADPUNCH.TXT (a part of a line a failed write left included): taken out
    // of the import where the opening registered it, then removed. A kill
    // between the two leaves an empty file that nothing imports.
    void Discard() {
        Quietly("withdraw punch file", [&] { Transfer::DeferPunchFile(Globals::ClockName, name_); });
        Quietly("remove punch file", [&] { Transfer::RemoveEmptyPunchFile(name_); });
        StepErrors::Quietly("TC100/200 debug log", [&] {
            Globals::WriteDebugLog("TC100/200 download gave no punch: {0} removed", name_);
        });
    }

    void Keep(const std::vector<std::string>& lines, Outcome& into, const std::string& cause) {
        const size_t before = into.kept;
        KeepLines(lines, into);
        if (told_ || into.kept == before) return;
        told_ = true;
        const std::string text =
            "COM" + std::to_string(Globals::CommPort) + ": " + cause + "; kept in BADPUNCH.TXT";
        Quietly("event log", [&] { Globals::WriteEventLog(kBadPunchEvent, text); });
    }

    bool opened_ = false;
    bool made_ = false;
    bool told_ = false;
    size_t badKept_ = 0;
    int32_t file_ = 0;
    std::string name_;
    std::shared_ptr<ITcdWriter> writer_;
    size_t filed_ = 0;
    size_t unwritten_ = 0;
    Outcome kept_;
    std::string why_;
    std::string unsyncedWhy_;
};

}  // namespace

void TcSession::CommLoopTC() {
    libraryReported = false;
    StepErrors::NewSession();
    L::Run({kSerial, "TC100/200 only support serial connection.", "{0} Opening Com Port",
            "Com Port: " + std::to_string(Globals::CommPort) + " (TC100/200 Serial) ", OutBoundTC});
    // End leaves the port to the session, which read the reply in flight first.
    Quietly("close port", [] {
        serial::ISerialPort& port = L::Window().Comm1();
        if (!port.PortOpen()) return;
        port.SetPortOpen(false);
        Globals::WriteEventLog("Close Comm", "Port = " + std::to_string(Globals::CommPort));
    });
}

void TcSession::OutBoundTC() {
    IPollList* grid = nullptr;
    Quietly("poll list", [&] { grid = L::Window().PollListGrid(); });
    if (!grid) return;
    bool due = false;
    Quietly("choose entry", [&] { due = L::ChooseEntry(*grid); });
    if (!due) return;
    Quietly("announce", [&] { L::Announce(*grid); });
    if (Globals::ConnectionType == kSerial) Quietly("download", [] { Download(); });
    Quietly("next entry", [&] { L::Advance(*grid); });
}

void TcSession::Download() {
    IMainWindow& window = L::Window();
    serial::ISerialPort& port = window.Comm1();
    Quietly("port settings", [&] { port.SetSettings("57600,n,8,1"); });
    Quietly("port input length", [&] { port.SetInputLen(0); });
    Quietly("port number", [&] { port.SetCommPort(Globals::CommPort); });
    Globals::ClockName = Globals::CompanyClockName;

    auto constructors = TcLinkLibrary::Constructors();
    auto download = TcLinkLibrary::Create<tclink::IGetAllNewPunchesCommand>(tclink::kGetAllNewPunchesCommandClassId);
    if (!constructors || !download) {
        const std::string why = TcLinkLibrary::Error().empty() ? std::string(TcLinkLibrary::kFileName) + " has no download."
                                                               : TcLinkLibrary::Error();
        // The debug log each pass, the event log once a session.
        StepErrors::Trace("TC100/200 library not loaded", why);
        if (!libraryReported) {
            libraryReported = true;
            Quietly("log line", [&] { window.LogLine("{0} TC100/200 library not loaded: {1}", {classlib::Now(), why}); });
            Quietly("error indicator", [&] { window.ShowError(); });
        }
        return;
    }
    // The pass runs the download itself, so the punches it received survive
    // a failure: the clock counts a punch handed over once it sent it. Each
    // request first files what came before it, and keeps its bad lines where
    // the library offers them as they arrive; an older one gives them only
    // with its error.
    const auto received = std::dynamic_pointer_cast<tclink::IReceivedBadLines>(download);
    const std::vector<std::string> noLines;
    const auto badLinesSoFar = [&]() -> const std::vector<std::string>& {
        return received ? received->BadLines() : noLines;
    };
    auto cnn = std::make_shared<Comm1TcConnection>(window);
    PunchFiler filer;
    // The download asks for the count first; every request after it asks for punches.
    bool countAsked = false;
    cnn->SetBeforeSend([&] {
        filer.Take(download->Punches(), badLinesSoFar());
        if (countAsked) filer.BeforePunches();
        countAsked = true;
        // The clock lets go of what it sends: nothing more while what it sent is not kept.
        const std::string halt = filer.Halt();
        if (!halt.empty()) throw classlib::IOException(halt);
    });
    std::shared_ptr<tclink::ITcLinkManager> manager;
    std::string failure;
    std::string badLines;
    bool complete = true;
    try {
        manager = constructors->NewTcLinkManager(cnn);
        manager->Connect();
        download->Execute(cnn);
    } catch (const classlib::Exception& error) {
        failure = error.Message();
        const auto lines = error.Data().find("Lines");
        if (lines != error.Data().end()) badLines = lines->second;
        const auto finished = error.Data().find("Complete");
        complete = finished != error.Data().end() && finished->second == "True";
    } catch (const std::exception& error) {
        failure = error.what();
        complete = false;
    }

    cnn->SetBeforeSend(nullptr);
    filer.Finish(download->Punches(), badLinesSoFar());
    Outcome& outcome = filer.outcome;
    // What the clock sent is not safe: the session takes nothing more from any clock.
    const std::string halt = filer.Halt();
    if (!halt.empty() && !SessionState::mStopSession) Quietly("end", [&] { window.EndButton_Click(); });
    if (failure.empty() && !halt.empty()) {
        failure = halt;
        complete = false;
    }
    if (failure.empty()) return;

    std::vector<std::string> lines = badLinesSoFar();
    if (!received && !badLines.empty()) {
        for (const std::string& line : classlib::Strings::Split(badLines, '\n'))
            lines.push_back(classlib::Strings::TrimEnd(line, "\r"));
        KeepLines(lines, outcome);
    }
    const std::string where = "COM" + std::to_string(Globals::CommPort) + ": " + failure;
    if (cnn->Stopped()) {
        // End or the window's close: the reply in flight was read, no request followed.
        const std::string text = where + "; " + outcome.Text() +
                                 (cnn->ReplyCutShort() ? "; what the clock had still to send is lost"
                                  : cnn->NoReply()     ? "; nothing came from the clock after the last request"
                                                       : "; the rest stays on the clock");
        Quietly("log line", [&] {
            window.LogLine("{0} TC100/200 download stopped: {1}", {classlib::Now(), text});
        });
        Quietly("event log", [&] { Globals::WriteEventLog("TC100/200 download stopped", text); });
        if (!cnn->ReplyCutShort() && outcome.lost + outcome.unsynced == 0) return;
    } else if (complete && lines.empty()) {
        // The clock broke its own framing, yet every line was read.
        const std::string text = where + "; " + outcome.Text();
        Quietly("log line", [&] { window.LogLine("{0} TC100/200 download: {1}", {classlib::Now(), text}); });
        Quietly("event log", [&] { Globals::WriteEventLog("TC100/200 download", text); });
    } else if (complete) {
        // Only lines were bad: the download itself went through.
        const std::string text = Count(lines.size(), "line", "lines") + " from " + where + "; " + outcome.Text();
        Quietly("log line", [&] { window.LogLine("{0} TC100/200 punch lines not read: {1}", {classlib::Now(), text}); });
        Quietly("event log", [&] { Globals::WriteEventLog(kBadPunchEvent, text); });
    } else {
        const std::string text = where + "; " + outcome.Text();
        Quietly("log line", [&] { window.LogLine("{0} TC100/200 download failed: {1}", {classlib::Now(), text}); });
        Quietly("event log", [&] { Globals::WriteEventLog("TC100/200 download failed", text); });
    }
    Quietly("error indicator", [&] { window.ShowError(); });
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
