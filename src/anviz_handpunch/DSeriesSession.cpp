#include "anviz_handpunch/DSeriesSession.h"

#include <memory>

#include "anviz_handpunch/AnvizSessionLoop.h"
#include "anviz_handpunch/ClockFactoryStatic.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "records/ITcdWriter.h"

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
    L::Quietly([&] { grid = L::Window().PollListGrid(); });
    if (!grid || !L::ChooseEntry(*grid)) return;
    L::Announce(*grid);
    std::unique_ptr<AnvizClock> clock;
    L::Quietly([&] { clock = ClockFactoryStatic::CreateAnviz(EntryOf(*grid)); });
    bool connected = false;
    if (clock) L::Quietly([&] { connected = clock->Connect(); });
    if (connected) {
        Download(*clock);
        L::Quietly([&] { clock->Disconnect(); });
    }
    L::Advance(*grid);
}

void DSeriesSession::Download(AnvizClock& clock) {
    IMainWindow& window = L::Window();
    std::vector<TcdRecord> punches;
    try {
        punches = clock.GetAllNewPunches(window.View());
    } catch (const std::exception&) {
        return;  // a download that failed brings no punches
    }
    // Bad records were kept aside; they are marked with the good ones.
    const int32_t fetched = clock.FetchedCount();
    if (punches.empty()) {
        if (fetched > 0) L::Quietly([&] { clock.MarkPunchesOld(fetched); });
        return;
    }
    Globals::RecordsInBatch = static_cast<int32_t>(punches.size());
    L::Quietly([&] { window.OpenFile(); });
    if (SessionState::mStopRequested) return;
    // The punches are marked old only when every line reached the closed file.
    try {
        for (const TcdRecord& record : punches) {
            if (!Globals::TcdWriter) throw classlib::RuntimeError(91);
            Globals::TcdWriter->WriteRecord(record);
        }
        classlib::TextFile::Close(Globals::TcdFileNumber);
    } catch (const std::exception& error) {
        L::Quietly([&] { window.LogLine("{0} Punch file not written: {1}", {classlib::Now(), error.what()}); });
        L::Quietly([&] { Globals::WriteEventLog("Punch file not written", error.what()); });
        L::Quietly([] { classlib::TextFile::Close(Globals::TcdFileNumber); });
        return;
    }
    SessionState::mDataReceived = true;
    L::Quietly([&] { window.SendBatchToDatabase(); });
    L::Quietly([&] { clock.MarkPunchesOld(fetched); });
}

}  // namespace qv
