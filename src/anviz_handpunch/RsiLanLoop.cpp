#include "anviz_handpunch/RsiLanLoop.h"

#include <algorithm>
#include <chrono>

#include "anviz_handpunch/RsiDepartments.h"
#include "anviz_handpunch/RsiSession.h"
#include "core/Company.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/events/MessageLoop.h"
#include "platform/serial/ISerialPort.h"
#include "records/OpenDatabaseForClock.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"
#include "records/TransferImport.h"

namespace qv {

namespace {

std::string lastReply;

// The start text on reader 1.
const std::string kStartText = std::string("\xFF\x04\x00\x00\x00", 5) + "Starting Upload Poll Loop       ";

bool IsPunchRecord(const std::string& data) {
    return data.size() >= 10 && data[0] == '8' && data[9] == 7;
}

}  // namespace

uint8_t RsiLanLoop::RsiChecksum(const std::string& text) {
    uint8_t sum = 0;
    for (char c : text) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return static_cast<uint8_t>(-sum);
}

const std::string& RsiLanLoop::LastReply() {
    return lastReply;
}

RsiLanLoop::Exchange RsiLanLoop::SendRsiCommand(int32_t address, const std::string& command,
                                                const std::string& data) {
    Exchange exchange;
    IMainWindow* window = MainWindow::Get();
    if (!window || address < 0 || address > kMaxAddress || data.size() > 255) return exchange;
    const std::string body = std::string(1, static_cast<char>(address)) + command +
                             static_cast<char>(data.size()) + data;
    window->CommPut("\xFF\x0A" + body + static_cast<char>(RsiChecksum(body)) + "\xFF");
    Globals::WaitSeconds(classlib::Variant(Globals::PauseSec[0]));
    const std::string reply = window->CommGet();
    if (reply.empty()) return exchange;
    lastReply = reply;
    // On the RS-485 line the reply ends with its checksum; a direct line adds one byte.
    const size_t trailing = Globals::ConnectionType == 3 || Globals::ConnectionType == 1 ? 0 : 1;
    if (reply.size() < 5 + trailing) return exchange;
    const size_t check = reply.size() - trailing - 1;  // 0-based position of the checksum
    exchange.noReply = false;
    exchange.data = reply.substr(3, check - 3);
    exchange.checksumOk = RsiChecksum(reply.substr(2, check - 2)) == static_cast<uint8_t>(reply[check]) &&
                          static_cast<uint8_t>(reply[2]) == address;
    return exchange;
}

void RsiLanLoop::LANLoopRSI() {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    RsiSession::Begin(*window);
    serial::ISerialPort* port = RsiSession::OpenCommPort(*window);
    if (!port) return;

    Globals::WriteEventLog("Open Comm RSI LAN Mode", RsiSession::OpenDescription());
    if (!OpenDatabaseForClock()) {
        window->EndButton_Click();
        RsiSession::Close(*window);
        return;
    }

    const int32_t last = std::min(Globals::TerminalCount, kMaxAddress);
    for (int32_t address = 1; address <= last; ++address) {
        RsiSession::Quietly(events::DoEvents);
        RsiSession::Quietly([&] { SendRsiCommand(address, ";", ""); });
    }
    RsiSession::Quietly([] { SendRsiCommand(1, "P", kStartText); });
    RsiSession::Quietly([&] { window->SetEndButtonEnabled(true); });
    RsiSession::Quietly([&] { window->SetStatusCaption("Polling LAN Terminals"); });
    SessionState::mStopRequested = false;

    while (!SessionState::mStopRequested) {
        for (int32_t address = 1; address <= last; ++address) {
            RsiSession::Quietly(events::DoEvents);
            Exchange reply;
            RsiSession::Quietly([&] { reply = SendRsiCommand(address, "M", ""); });
            int resends = 0;
            bool badDumped = false;
            while (!reply.noReply && !reply.checksumOk && resends < kMaxResends &&
                   !SessionState::mStopRequested) {
                ++resends;
                badDumped = resends > 2;
                if (badDumped) {
                    RsiSession::LogNow("{0} Checksum error, requesting retransmission");
                    RsiSession::Quietly([] { Transfer::AppendBadPunchLine("Hex: " + Globals::ToHexText(lastReply)); });
                }
                reply = Exchange{};
                RsiSession::Quietly([&] { reply = SendRsiCommand(address, "m", ""); });
            }
            if (resends > 0 && !reply.checksumOk) {
                // No good reply came: the last bad one is kept where a person will find it.
                if (!badDumped || !reply.noReply) {
                    RsiSession::Quietly([] { Transfer::AppendBadPunchLine("Hex: " + Globals::ToHexText(lastReply)); });
                }
                continue;
            }
            if (!reply.checksumOk || !IsPunchRecord(reply.data)) continue;
            std::string record = reply.data;
            RsiDepartments::Instance().SetRsiDepartment(record, std::to_string(address));
            if (!RsiSession::Import(record)) window->EndButton_Click();
            classlib::TheClock().Sleep(std::chrono::milliseconds(1));
        }
        if (last < 1) {
            RsiSession::Quietly(events::DoEvents);
            classlib::TheClock().Sleep(std::chrono::milliseconds(1));
        }
    }
    RsiSession::Close(*window);
}

}  // namespace qv
