#include "anviz_handpunch/RsiEthLoop.h"

#include <chrono>
#include <memory>

#include "anviz_handpunch/RsiClocks.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "anviz_handpunch/RsiSession.h"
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
    RsiSession::Quietly(events::DoEvents);
}

// One element of the reader at `address` over the socket; true when the
// round must stop (the import failed).
bool ServeReader(IMainWindow& window, const std::string& phone, int32_t address) {
    std::shared_ptr<IPEndPoint> endPoint;
    if (!IPEndPointStatic::TryParse(phone, endPoint, kDefaultPort) || !endPoint) return false;
    sdk::IRsiSdk& rsi = sdk::RsiSdk();
    const int32_t channel = rsi.rsiInitWsock(endPoint->Address()->ToString(), endPoint->Port());
    if (channel == 0) return false;
    sdk::RsiReaderStatus status;
    rsi.rsiSetHandReader(channel, address, status);
    sdk::RsiDataLogElement element;
    int32_t result = rsi.rsiGetDataLogElement(channel, element, 0);
    if (result == 1) {
        // A busy reader holds the round at most this long, or until End.
        auto& clock = classlib::TheClock();
        const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(RsiEthLoop::kBusyWaitMs);
        while (!SessionState::mStopRequested && clock.SteadyNow() < deadline) {
            Yield();
            clock.Sleep(std::chrono::milliseconds(1));
        }
        result = rsi.rsiGetDataLogElement(channel, element, -1);
    }
    rsi.rsiCloseWsock(channel);
    if (result != 0 || element.Type() != sdk::RsiDataLogElement::kPunch) return false;

    std::string record = RsiClocks::RecordToText(element);
    RsiSession::Quietly([&] { Globals::WriteDebugLog("HandPunch Identity Verified - Data:{0}", record); });
    RsiDepartments::Instance().SetRsiDepartment(record, std::to_string(element.bytes[0]));
    if (RsiSession::Import(record)) return false;
    rsi.rsiCleanupWsock();
    window.EndButton_Click();
    return true;
}

}  // namespace

void RsiEthLoop::EthLoopRSI(int16_t& selectedOnly) {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    RsiSession::Begin(*window);
    RsiSession::Quietly([&] { window->SetLogButtonEnabled(false); });
    sdk::IRsiSdk& rsi = sdk::RsiSdk();
    if (rsi.rsiStartupWsock() != 0) {
        RsiSession::ReportAndEnd(*window, "Socket init failed", "Could not initialize socket.");
        return;
    }
    RsiSession::Quietly(
        [] { Globals::WriteEventLog("Open Socket RSI Ethernet Mode", RsiSession::OpenDescription()); });
    if (OpenDatabaseForClock()) {
        RsiSession::Quietly([&] { window->SetEndButtonEnabled(true); });
        RsiSession::Quietly([&] { window->SetStatusCaption("Polling Ethernet Terminals"); });
        SessionState::mStopRequested = false;
        while (!SessionState::mStopRequested) {
            IPollList* grid = window->PollListGrid();
            Yield();
            if (!grid) continue;
            RsiSession::Quietly([&] {
                grid->MoveFirst();
                for (; !grid->Eof(); grid->MoveNext()) {
                    Yield();
                    if (selectedOnly && !classlib::CBool(grid->CellValue(IPollList::kSelectToDial))) continue;
                    const int32_t address = classlib::CLng(classlib::Variant(classlib::Val(grid->CellText(IPollList::kLocationId))));
                    if (ServeReader(*window, grid->CellText(IPollList::kLocationPhone), address)) break;
                }
            });
        }
    } else {
        window->EndButton_Click();
    }
    rsi.rsiCleanupWsock();
    RsiSession::Close(*window);
}

}  // namespace qv
