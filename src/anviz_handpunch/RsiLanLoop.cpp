#include "anviz_handpunch/RsiLanLoop.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "anviz_handpunch/RsiStoredPunches.h"
#include "anviz_handpunch/RsiSession.h"
#include "anviz_handpunch/SessionRest.h"
#include "core/Company.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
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

// The pause after a command, for the reply to come whole. A stop does not drop
// the reply in flight, but waits for it no longer than this.
constexpr auto kStopGrace = std::chrono::seconds(3);

void AwaitReply() {
    const classlib::WaitScope wait("RsiLanLoop::AwaitReply");
    auto& clock = classlib::TheClock();
    const auto start = clock.SteadyNow();
    const auto pause = std::chrono::milliseconds(static_cast<int64_t>(Globals::PauseSec[0]) * 1000);
    std::optional<std::chrono::steady_clock::time_point> stopSeen;
    for (;;) {
        RsiSession::Quietly("HandPunch reply wait", events::DoEvents);
        const auto now = clock.SteadyNow();
        if (now - start >= pause) return;
        if (SessionRest::Stopping()) {
            if (!stopSeen) {
                stopSeen = now;
                // The grace after a stop runs on through it, by design.
                classlib::WaitRunsOnThroughStop();
            }
            if (now - *stopSeen >= kStopGrace) return;
        }
        clock.Sleep(std::chrono::milliseconds(10));
    }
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
    AwaitReply();
    const std::string reply = window->CommGet();
    if (reply.empty()) return exchange;
    lastReply = reply;
    // On the RS-485 line the reply ends with its checksum; a direct line adds one byte.
    const size_t trailing = Globals::ConnectionType == 3 || Globals::ConnectionType == 1 ? 0 : 1;
    if (reply.size() < 5 + trailing) return exchange;
    const size_t check = reply.size() - trailing - 1;  // 0-based position of the checksum
    exchange.noReply = false;
    exchange.data = reply.substr(3, check - 3);
    exchange.checksumOk = RsiChecksum(reply.substr(2, check - 2)) == static_cast<uint8_t>(reply[check]);
    exchange.replyAddress = static_cast<uint8_t>(reply[2]);
    return exchange;
}

void RsiLanLoop::LANLoopRSI() {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    RsiSession::Begin(*window);
    serial::ISerialPort* port = RsiSession::OpenCommPort(*window);
    if (!port) return;

    RsiSession::Quietly("HandPunch event log",
                        [] { Globals::WriteEventLog("Open Comm RSI LAN Mode", RsiSession::OpenDescription()); });
    if (!OpenDatabaseForClock()) {
        window->EndButton_Click();
        RsiSession::Close(*window);
        return;
    }
    SessionState::ClearStop();

    const int32_t last = std::min(Globals::TerminalCount, kMaxAddress);
    for (int32_t address = 1; address <= last && !SessionRest::Stopping(); ++address) {
        RsiSession::Quietly("HandPunch yield", events::DoEvents);
        RsiSession::Quietly("HandPunch greeting", [&] { SendRsiCommand(address, ";", ""); });
    }
    if (!SessionRest::Stopping())
        RsiSession::Quietly("HandPunch start text", [] { SendRsiCommand(1, "P", kStartText); });
    RsiSession::Quietly("HandPunch End button", [&] { window->SetEndButtonEnabled(true); });
    RsiSession::Quietly("HandPunch status caption", [&] { window->SetStatusCaption("Polling LAN Terminals"); });

    // Readers whose replies carried another address, told once a session.
    std::set<int32_t> mixedUp;
    // Readers asked with "M" since their last good reply: the first poll of a
    // session, and one after a reply lost or spoilt, asks with "m", as the
    // reader keeps what it sent until its next "M".
    std::set<int32_t> settled;
    // One line whatever port it is on: a reader is known by its address on it.
    const std::string site = RsiStoredPunches::kSerialSite;
    while (!SessionRest::Stopping()) {
        // The first reader that waited for its last punch's sync this round, and whether one gave a punch.
        std::optional<int32_t> waiting;
        bool brought = false;
        for (int32_t address = 1; address <= last; ++address) {
            RsiSession::Quietly("HandPunch yield", events::DoEvents);
            // End takes effect before the next reader is asked: what one has sent is imported first.
            if (SessionRest::Stopping()) break;
            if (!RsiSession::MayAsk(site, address, false)) {
                RsiSession::ShowVisit("Reader " + std::to_string(address), "waits until its last punch is on the disk");
                if (!waiting) waiting = address;
                continue;
            }
            Exchange reply;
            const bool repeat = !settled.count(address);
            settled.erase(address);
            if (!repeat && !RsiSession::Asking(site, address)) {
                settled.insert(address);
                if (!waiting) waiting = address;
                continue;
            }
            RsiSession::Quietly("HandPunch poll", [&] { reply = SendRsiCommand(address, repeat ? "m" : "M", ""); });
            int resends = 0;
            bool badDumped = false;
            while (!reply.noReply && !reply.checksumOk && resends < kMaxResends && !SessionRest::Stopping()) {
                ++resends;
                badDumped = resends > 2;
                if (badDumped) {
                    RsiSession::LogNow("{0} Checksum error, requesting retransmission");
                    RsiSession::Quietly("HandPunch bad punch file",
                                        [] { Transfer::AppendBadPunchLine("Hex: " + Globals::ToHexText(lastReply)); });
                }
                reply = Exchange{};
                RsiSession::Quietly("HandPunch poll again", [&] { reply = SendRsiCommand(address, "m", ""); });
            }
            const std::string reader = "Reader " + std::to_string(address);
            if (resends > 0 && !reply.checksumOk) {
                // No good reply came: the last bad one is kept where a person will find it.
                if (!badDumped || !reply.noReply) {
                    RsiSession::Quietly("HandPunch bad punch file",
                                        [] { Transfer::AppendBadPunchLine("Hex: " + Globals::ToHexText(lastReply)); });
                }
                RsiSession::ShowVisit(
                    reader, "no reply with a good checksum after " + std::to_string(resends + 1) +
                                " requests, the last one kept in BADPUNCH.TXT; asked again each round");
                continue;
            }
            if (reply.noReply) {
                RsiSession::ShowVisit(reader, "no answer; asked again each round");
                continue;
            }
            // End came before the reply was asked for again.
            if (!reply.checksumOk) continue;
            settled.insert(address);
            if (!IsPunchRecord(reply.data)) {
                // After "m" that says only that it held nothing it had sent.
                if (!repeat) RsiSession::ShowVisit(reader, "holds no punches; asked again each round");
                continue;
            }
            RsiSession::ShowVisit(reader, "a punch of badge " + RsiSession::Badge(reply.data), true);
            if (reply.replyAddress != address && mixedUp.insert(address).second) {
                // The reply answered this poll: it is this reader's record.
                const std::string text = "Reader " + std::to_string(address) + " answered with address " +
                                         std::to_string(reply.replyAddress) + "; its records are taken as reader " +
                                         std::to_string(address) + "'s.";
                RsiSession::LogNow("{0} {1}", {classlib::Variant(text)});
                RsiSession::Quietly("HandPunch event log", [&] { Globals::WriteEventLog("RSI Reader Address", text); });
            }
            brought = true;
            if (!RsiSession::Import(reply.data, site, address, repeat || resends > 0, std::to_string(address)))
                RsiSession::EndSession(*window);
            classlib::TheClock().Sleep(std::chrono::milliseconds(1));
        }
        // A round where no reader gave a punch while one waited for its sync waits for the first.
        if (!brought && waiting && !SessionRest::Stopping() && !RsiSession::MayAsk(site, *waiting, true) &&
            !SessionRest::Stopping()) {
            // The disk did not take the last punches: they stay with their readers.
            RsiSession::EndSession(*window);
        }
        // A round without readers still serves the window, and rests.
        if (last < 1) SessionRest::For(std::chrono::milliseconds(1000), "HandPunch rest");
    }
    RsiSession::Close(*window);
}

}  // namespace qv
