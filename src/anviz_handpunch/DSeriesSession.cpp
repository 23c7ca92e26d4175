#include "anviz_handpunch/DSeriesSession.h"

#include <memory>

#include "anviz_handpunch/AnvizSessionLoop.h"
#include "anviz_handpunch/ClockFactoryStatic.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "records/ITcdWriter.h"
#include "records/TransferCallGroup.h"

namespace qv {

using L = AnvizSessionLoop;

namespace {

constexpr int32_t kUsb = 5;

ClockEntry EntryOf(IPollList& grid) {
    ClockEntry entry;
    entry.Init(grid.CellText(IPollList::kLocationName), grid.CellText(IPollList::kLocationPhone),
               grid.CellValue(IPollList::kDialTime), classlib::CBool(grid.CellValue(IPollList::kSelectToDial)),
               classlib::CLng(grid.CellValue(IPollList::kLocationId)));
    return entry;
}

}  // namespace

void DSeriesSession::CommLoopTCB() {
    L::Run({kUsb, "D-Series clocks are only supported on USB connection.", "{0} Connecting USB Device",
            "D-Series w/USB Connection", OutBoundTCB});
}

void DSeriesSession::OutBoundTCB() {
    IPollList* grid = nullptr;
    L::Quietly("D-Series poll list", [&] { grid = L::Window().PollListGrid(); });
    if (!grid || !L::ChooseEntry(*grid)) return;
    L::Announce(*grid);
    std::unique_ptr<AnvizClock> clock;
    L::Quietly("D-Series create clock", [&] { clock = ClockFactoryStatic::CreateAnviz(EntryOf(*grid)); });
    bool connected = false;
    if (clock) L::Quietly("D-Series connect", [&] { connected = clock->Connect(); });
    bool moveOn = true;
    if (connected) {
        moveOn = Download(*clock);
        L::Quietly("D-Series disconnect", [&] { clock->Disconnect(); });
    }
    if (moveOn) L::Advance(*grid);
}

namespace {

void Say(const std::string& event, const std::string& text) {
    L::Quietly("D-Series status line", [&] { L::Window().LogLine("{0} {1}", {classlib::Now(), text}); });
    L::Quietly("D-Series event log", [&] { Globals::WriteEventLog(event, text); });
}

std::string Punches(size_t count) {
    return std::to_string(count) + (count == 1 ? " punch" : " punches");
}

// The records that do not convert are in BADPUNCH.TXT before any record is
// marked old; when they cannot be kept, every record stays on the clock.
bool KeptBadRecords(AnvizClock& clock, int32_t fetched) {
    if (clock.KeepBadRecords()) return true;
    Say("Bad punches not kept", Punches(static_cast<size_t>(fetched)) +
                                    " stay on the clock: BADPUNCH.TXT could not take the records that do not convert.");
    return false;
}

// The file written holds punches still on the clock: the start-up must not import it.
void KeepPunchFileOut() {
    L::Quietly("D-Series keep punch file out", [] {
        if (!Transfer::KeepPunchFileOut(Globals::ClockName, Globals::TcdFileName))
            throw classlib::IOException(Globals::TcdFileName + " could not be kept out of the import.");
    });
}

}  // namespace

bool DSeriesSession::Download(AnvizClock& clock) {
    IMainWindow& window = L::Window();
    std::vector<TcdRecord> punches;
    try {
        punches = clock.GetAllNewPunches(window.View());
    } catch (const std::exception& error) {
        Say("D-Series download failed", std::string("The punches stay on the clock: ") + error.what());
        return true;
    }
    // Bad records were set aside; they are marked with the good ones.
    const int32_t fetched = clock.FetchedCount();
    if (punches.empty()) {
        if (fetched > 0 && KeptBadRecords(clock, fetched))
            L::Quietly("D-Series mark punches old", [&] { clock.MarkPunchesOld(fetched); });
        return true;
    }
    Globals::RecordsInBatch = static_cast<int32_t>(punches.size());
    // A file or writer left from an earlier pass must not pass for this one.
    Globals::FileOpened = false;
    Globals::TcdFileNumber = 0;
    Globals::TcdWriter.reset();
    L::Quietly("D-Series open punch file", [&] { window.OpenFile(); });
    if (!Globals::FileOpened || !Globals::TcdWriter) {
        // The entry is not moved on: its punches are fetched at its next call.
        Say("Punch file not opened", Punches(static_cast<size_t>(fetched)) + " stay on the clock: the punch file could not be opened.");
        return false;
    }
    // The punches are marked old only when every line reached the closed file on the disk.
    try {
        for (const TcdRecord& record : punches) Globals::TcdWriter->WriteRecord(record);
        classlib::TextFile::Close(Globals::TcdFileNumber);
        classlib::SyncToDisk(Globals::TcdFileName);
    } catch (const std::exception& error) {
        Say("Punch file not written", std::string(error.what()) + "; " + Punches(static_cast<size_t>(fetched)) +
                                          " stay on the clock, " + Globals::TcdFileName + " is not imported.");
        L::Quietly("D-Series close punch file", [] { classlib::TextFile::Close(Globals::TcdFileNumber); });
        KeepPunchFileOut();
        return true;
    }
    if (!KeptBadRecords(clock, fetched)) {
        KeepPunchFileOut();
        return true;
    }
    SessionState::mDataReceived = true;
    L::Quietly("D-Series send batch to database", [&] { window.SendBatchToDatabase(); });
    L::Quietly("D-Series mark punches old", [&] { clock.MarkPunchesOld(fetched); });
    return true;
}

}  // namespace qv
