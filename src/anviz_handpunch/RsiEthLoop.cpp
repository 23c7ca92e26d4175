#include "anviz_handpunch/RsiEthLoop.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "anviz_handpunch/RsiClocks.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "anviz_handpunch/RsiSession.h"
#include "anviz_handpunch/SessionRest.h"
#include "comm/IPEndPoint.h"
#include "comm/IPEndPointStatic.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/IPollList.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/events/MessageLoop.h"
#include "platform/sdk/IRsiSdk.h"
#include "records/OpenDatabaseForClock.h"

namespace qv {

namespace {

constexpr int32_t kDefaultPort = 3001;

void Yield() {
    RsiSession::Quietly("HandPunch yield", events::DoEvents);
}

enum class Served { Nothing, Element, Stop };

// One element of the reader at `address` over the socket. Stop when the
// round must end (the import failed).
Served ServeReader(IMainWindow& window, const std::string& phone, int32_t address) {
    std::shared_ptr<IPEndPoint> endPoint;
    if (!IPEndPointStatic::TryParse(phone, endPoint, kDefaultPort) || !endPoint) return Served::Nothing;
    sdk::IRsiSdk& rsi = sdk::RsiSdk();
    const int32_t channel = rsi.rsiInitWsock(endPoint->Address()->ToString(), endPoint->Port());
    if (channel == 0) return Served::Nothing;
    sdk::RsiReaderStatus status;
    rsi.rsiSetHandReader(channel, address, status);
    sdk::RsiDataLogElement element;
    int32_t result = rsi.rsiGetDataLogElement(channel, element, 0);
    if (result == 1) {
        // A busy reader holds the round at most this long, or until End.
        auto& clock = classlib::TheClock();
        const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(RsiEthLoop::kBusyWaitMs);
        while (!SessionRest::Stopping() && clock.SteadyNow() < deadline) {
            Yield();
            clock.Sleep(std::chrono::milliseconds(1));
        }
        result = rsi.rsiGetDataLogElement(channel, element, -1);
    }
    rsi.rsiCloseWsock(channel);
    if (result != 0) return Served::Nothing;
    if (element.Type() != sdk::RsiDataLogElement::kPunch) {
        return element.Type() == sdk::RsiDataLogElement::kEmpty ? Served::Nothing : Served::Element;
    }

    std::string record = RsiClocks::RecordToText(element);
    RsiSession::Quietly("HandPunch debug log",
                        [&] { Globals::WriteDebugLog("HandPunch Identity Verified - Data:{0}", record); });
    RsiDepartments::Instance().SetRsiDepartment(record, std::to_string(element.bytes[0]));
    if (RsiSession::Import(record)) return Served::Element;
    window.EndButton_Click();
    return Served::Stop;
}

// One round over the poll list; true when a reader handed over an element.
// The grid is asked for again after every yield: the window may have been
// closed, or the poll list reloaded, meanwhile.
bool Round(IMainWindow& window, bool selectedOnly) {
    IPollList* grid = window.PollListGrid();
    if (!grid) return false;
    bool brought = false;
    grid->MoveFirst();
    while (!grid->Eof()) {
        Yield();
        if (SessionRest::Stopping() || window.PollListGrid() != grid) break;
        if (!selectedOnly || classlib::CBool(grid->CellValue(IPollList::kSelectToDial))) {
            const int32_t address =
                classlib::CLng(classlib::Variant(classlib::Val(grid->CellText(IPollList::kLocationId))));
            const Served served = ServeReader(window, grid->CellText(IPollList::kLocationPhone), address);
            if (served == Served::Stop) break;
            brought = brought || served == Served::Element;
            if (SessionRest::Stopping() || window.PollListGrid() != grid) break;
        }
        grid->MoveNext();
    }
    return brought;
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
        SessionState::mStopRequested = false;
        while (!SessionRest::Stopping()) {
            bool brought = false;
            RsiSession::Quietly("HandPunch Ethernet round", [&] { brought = Round(*window, selectedOnly != 0); });
            // Readers with punches are asked again at once; a round that brought
            // nothing (empty readers, no address, no socket) rests first.
            if (!brought) SessionRest::For(std::chrono::seconds(std::max(1, Globals::PauseSec[0])), "HandPunch rest");
        }
    } else {
        window->EndButton_Click();
    }
    rsi.rsiCleanupWsock();
    RsiSession::Close(*window);
}

}  // namespace qv
