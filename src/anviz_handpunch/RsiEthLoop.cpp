#include "anviz_handpunch/RsiEthLoop.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "anviz_handpunch/RsiClocks.h"
#include "anviz_handpunch/RsiSession.h"
#include "anviz_handpunch/RsiStoredPunches.h"
#include "anviz_handpunch/SessionRest.h"
#include "comm/IPEndPoint.h"
#include "comm/IPEndPointStatic.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/IPollList.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
#include "platform/classlib/Convert.h"
#include "platform/events/MessageLoop.h"
#include "platform/sdk/IRsiSdk.h"
#include "records/OpenDatabaseForClock.h"

namespace qv {

namespace {

constexpr int32_t kDefaultPort = 3001;

void Yield() {
    // The turn between readers and between a reader's elements: the point a stop is heard.
    const classlib::WaitScope wait("RsiEthLoop between readers");
    RsiSession::Quietly("HandPunch yield", events::DoEvents);
}

enum class Served { Nothing, Element, Stop, Waiting };

// The readers whose next request repeats the last (the first of a session,
// and after one that failed): a reader keeps what it sent until a normal one.
std::map<std::string, bool> repeatNext;

// One element of the reader at `address` over the socket, and a line in the
// communications window of what the visit found. Stop when the round must
// end (the import failed); Waiting while its last record is not on the disk.
Served ServeReader(IMainWindow& window, const std::string& phone, int32_t address) {
    const std::string reader = "Reader " + std::to_string(address);
    std::shared_ptr<IPEndPoint> endPoint;
    if (!IPEndPointStatic::TryParse(phone, endPoint, kDefaultPort) || !endPoint) {
        RsiSession::ShowVisit(reader + " at \"" + phone + "\"",
                              "no network address; the entry is passed over");
        return Served::Nothing;
    }
    const std::string where =
        reader + " at " + endPoint->Address()->ToString() + ":" + std::to_string(endPoint->Port());
    const std::string site = RsiStoredPunches::NetworkSite(phone);
    if (!RsiSession::MayAsk(site, address, false)) {
        RsiSession::ShowVisit(where, "waits until its last punch is on the disk");
        return Served::Waiting;
    }
    sdk::IRsiSdk& rsi = sdk::RsiSdk();
    const int32_t channel = rsi.rsiInitWsock(endPoint->Address()->ToString(), endPoint->Port());
    if (channel == 0) {
        RsiSession::ShowVisit(where, "no connection; tried again each round");
        return Served::Nothing;
    }
    sdk::RsiReaderStatus status;
    const int32_t selected = rsi.rsiSetHandReader(channel, address, status);
    sdk::RsiDataLogElement element;
    const auto repeat = repeatNext.try_emplace(RsiStoredPunches::ReaderKey(site, address), true).first;
    // A reply lost on the way is asked for again: a normal request would let go of it.
    const bool resend = repeat->second;
    if (!resend && !RsiSession::Asking(site, address)) {
        rsi.rsiCloseWsock(channel);
        RsiSession::ShowVisit(where, "not asked: its row could not say so first");
        return Served::Waiting;
    }
    repeat->second = true;
    int32_t result = rsi.rsiGetDataLogElement(channel, element, resend ? -1 : 0);
    bool busy = false;
    if (result == 1) {
        // A busy reader holds the round at most this long, or until End.
        busy = true;
        const classlib::WaitScope wait("RsiEthLoop busy reader");
        auto& clock = classlib::TheClock();
        const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(RsiEthLoop::kBusyWaitMs);
        while (!SessionRest::Stopping() && clock.SteadyNow() < deadline) {
            Yield();
            clock.Sleep(std::chrono::milliseconds(1));
        }
        result = rsi.rsiGetDataLogElement(channel, element, -1);
    }
    rsi.rsiCloseWsock(channel);
    repeat->second = result != 0;
    if (result != 0) {
        std::string why =
            "no element (error " + std::to_string(result) + (busy ? " after it was busy" : "") + ")";
        if (selected != 0)
            why += ", the reader could not be selected (error " + std::to_string(selected) + ")";
        RsiSession::ShowVisit(where, why + "; asked again each round");
        return Served::Nothing;
    }
    if (element.Type() != sdk::RsiDataLogElement::kPunch) {
        // It held nothing it had sent: a normal request tells whether it is empty, in the next round.
        if (element.Type() == sdk::RsiDataLogElement::kEmpty && resend && !busy) return Served::Element;
        if (element.Type() == sdk::RsiDataLogElement::kEmpty) {
            RsiSession::ShowVisit(where, "holds no punches; asked again each round");
            return Served::Nothing;
        }
        RsiSession::ShowVisit(
            where, "an element that is no punch (type " + std::to_string(element.Type()) + "), passed over",
            true);
        return Served::Element;
    }

    std::string record = RsiClocks::RecordToText(element);
    RsiSession::ShowVisit(where, "a punch of badge " + RsiSession::Badge(record), true);
    RsiSession::Quietly("HandPunch debug log",
                        [&] { Globals::WriteDebugLog("HandPunch Identity Verified - Data:{0}", record); });
    if (RsiSession::Import(record, site, address, resend || busy, std::to_string(element.bytes[0])))
        return Served::Element;
    RsiSession::EndSession(window);
    return Served::Stop;
}

struct RoundDone {
    // A reader handed over an element.
    bool brought = false;
    // The first reader that waited for its last punch's sync: site and address.
    std::optional<std::pair<std::string, int32_t>> waiting;
};

// One round over the poll list. The grid is asked for again after every
// yield: the window may have been closed, or the poll list reloaded, meanwhile.
RoundDone Round(IMainWindow& window, bool selectedOnly) {
    RoundDone done;
    IPollList* grid = window.PollListGrid();
    if (!grid) return done;
    bool& brought = done.brought;
    grid->MoveFirst();
    while (!grid->Eof()) {
        Yield();
        if (SessionRest::Stopping() || window.PollListGrid() != grid) break;
        if (!selectedOnly || classlib::CBool(grid->CellValue(IPollList::kSelectToDial))) {
            const int32_t address =
                classlib::CLng(classlib::Variant(classlib::Val(grid->CellText(IPollList::kLocationId))));
            const std::string phone = grid->CellText(IPollList::kLocationPhone);
            const Served served = ServeReader(window, phone, address);
            if (served == Served::Stop) break;
            if (served == Served::Waiting && !done.waiting) done.waiting.emplace(RsiStoredPunches::NetworkSite(phone), address);
            brought = brought || served == Served::Element;
            if (SessionRest::Stopping() || window.PollListGrid() != grid) break;
        }
        grid->MoveNext();
    }
    return done;
}

}  // namespace

void RsiEthLoop::EthLoopRSI(int16_t& selectedOnly) {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    RsiSession::Begin(*window);
    RsiSession::Quietly("HandPunch log button", [&] { window->SetLogButtonEnabled(false); });
    sdk::IRsiSdk& rsi = sdk::RsiSdk();
    if (rsi.rsiStartupWsock() != 0) {
        RsiSession::ReportAndEnd(*window, "Socket init failed", "Could not initialize socket.");
        return;
    }
    RsiSession::Quietly("HandPunch event log", [] {
        Globals::WriteEventLog("Open Socket RSI Ethernet Mode", RsiSession::OpenDescription());
    });
    if (OpenDatabaseForClock()) {
        RsiSession::Quietly("HandPunch End button", [&] { window->SetEndButtonEnabled(true); });
        RsiSession::Quietly("HandPunch status caption", [&] { window->SetStatusCaption("Polling Ethernet Terminals"); });
        SessionState::ClearStop();
        repeatNext.clear();
        while (!SessionRest::Stopping()) {
            RoundDone done;
            RsiSession::Quietly("HandPunch Ethernet round", [&] { done = Round(*window, selectedOnly != 0); });
            if (done.brought) continue;
            // Readers with punches are asked again at once; a round where each
            // waited for its sync waits for the first; one that brought nothing
            // (empty readers, no address, no socket) rests first.
            if (done.waiting) {
                if (!RsiSession::MayAsk(done.waiting->first, done.waiting->second, true) && !SessionRest::Stopping()) {
                    // The disk did not take the last punches: they stay with their readers.
                    RsiSession::EndSession(*window);
                }
                continue;
            }
            SessionRest::For(std::chrono::seconds(std::max(1, Globals::PauseSec[0])), "HandPunch rest");
        }
    } else {
        window->EndButton_Click();
    }
    rsi.rsiCleanupWsock();
    RsiSession::Close(*window);
}

}  // namespace qv
