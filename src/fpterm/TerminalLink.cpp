/*
 * Sends request frames to the terminal through a port that opens on first need, and collects fixed
 * replies, word lists or modem result texts. Both kinds of request run through Exchange, which
 * builds the frame, writes it, calls back to read the reply and clears the line for the next
 * request. handle_ decides what can happen: None opens on the next use, Failed refuses until a
 * close, Open works. modemUp_, set by a successful dial, lengthens the reply wait and keeps the
 * closing calls from closing the port before the hang-up.
 */
#include "fpterm/TerminalLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/DialString.h"
#include "fpterm/TerminalReplies.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"

namespace fpterm {

namespace {

constexpr int kReadStepMs = 1;
constexpr int kDrainStepMs = 10;

}  // namespace

TerminalLink& TerminalLink::Instance() {
    // Never destroyed: a host may still close the port from its own exit code.
    static TerminalLink* link = new TerminalLink;
    return *link;
}

void TerminalLink::Sleep(int ms) {
    const classlib::WaitScope wait("TerminalLink::Sleep");
    classlib::TheClock().Sleep(std::chrono::milliseconds(ms));
}

bool TerminalLink::IsLineSpeed(int speed) {
    switch (speed) {
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400:
        case 56000:
            return true;
        default:
            return false;
    }
}

// --- port ---

bool TerminalLink::OpenPort(int timeoutMs) {
    try {
        port_.SetCommPort(portIndex_ + 1);
        port_.SetLineRate(IsLineSpeed(lineSpeed_) ? lineSpeed_ : 0);
        port_.SetXonXoff(xonXoff_);
        port_.SetPortOpen(true);
        handle_ = Handle::Open;
        portTimeoutMs_ = timeoutMs;
        return true;
    } catch (...) {
        // A failed open sticks: later requests fail at the write without trying the port again,
        // until a close sets the handle back to None.
        handle_ = Handle::Failed;
        return false;
    }
}

bool TerminalLink::EnsureOpen(int timeoutMs) {
    if (handle_ == Handle::None) return OpenPort(timeoutMs);
    return handle_ == Handle::Open;
}

void TerminalLink::Close() {
    try {
        port_.SetPortOpen(false);
    } catch (...) {
    }
    // Set even when the port refused to close, so that the next use opens it afresh.
    handle_ = Handle::None;
}

bool TerminalLink::Write(const std::string& bytes) {
    if (handle_ != Handle::Open) return false;
    try {
        port_.Output(bytes);
        return true;
    } catch (...) {
        return false;
    }
}

std::string TerminalLink::Read(size_t count) {
    const classlib::WaitScope wait("TerminalLink::Read");
    std::string got;
    lastReadEmpty_ = false;
    if (handle_ != Handle::Open) return got;
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(portTimeoutMs_);
    try {
        for (;;) {
            // Asks only for the bytes still missing, so that what follows them stays in the port
            // for the next read.
            port_.SetInputLen(static_cast<int>(count - got.size()));
            got += port_.Input();
            if (got.size() >= count) return got;
            // Checked after reading, so even a time-out of 0 gets one try and bytes that came
            // during the last sleep still count.
            if (clock.SteadyNow() >= deadline) {
                lastReadEmpty_ = got.empty();
                return got;
            }
            clock.Sleep(std::chrono::milliseconds(kReadStepMs));
        }
    } catch (...) {
        // A port error returns what came so far and leaves lastReadEmpty_ false, so Exchange does
        // not take the line for idle.
        return got;
    }
}

void TerminalLink::DrainUntilIdle() {
    if (handle_ != Handle::Open) return;
    auto& clock = classlib::TheClock();
    const auto start = clock.SteadyNow();
    auto lastByte = start;
    try {
        for (;;) {
            const auto now = clock.SteadyNow();
            if (port_.InBufferCount() > 0) {
                port_.SetInBufferCount(0);
                // Each arrival starts the idle time again: bytes seen at 0 and 60 ms end the drain
                // at about 160 ms. The overall limit counts from the start instead, so a steady
                // sender cannot hold the loop.
                lastByte = now;
            } else if (now - lastByte >= std::chrono::milliseconds(kDrainIdleMs)) {
                return;
            }
            if (now - start >= std::chrono::milliseconds(kDrainLimitMs)) return;
            clock.Sleep(std::chrono::milliseconds(kDrainStepMs));
        }
    } catch (...) {
        // A port that fails here fails the next request as well.
    }
}

void TerminalLink::Purge(bool input, bool output) {
    if (handle_ != Handle::Open) return;
    try {
        if (input) port_.SetInBufferCount(0);
        if (output) port_.SetOutBufferCount(0);
    } catch (...) {
    }
}

// --- link exports ---

int TerminalLink::SelectCommPort(int port) {
    // Out-of-range ports are moved to the nearest end: 0 becomes COM1, 9 becomes COM4. While the
    // modem is up CloseComm leaves the port open, and the new number counts from the next open.
    portIndex_ = std::clamp(port, 1, 4) - 1;
    if (handle_ != Handle::None) CloseComm();
    return 1;
}

int TerminalLink::SelectNetworkId(int id) {
    networkId_ = id;
    return id;
}

int TerminalLink::SetBaudRate(int speed) {
    int line = speed;
    if (speed == 57600) {
        line = 56000;
    } else if (!IsLineSpeed(speed)) {
        return 0;
    }
    // Kept even when no port is open; the call then returns 0, but the next open uses the speed.
    lineSpeed_ = speed;
    port_.SetLineRate(line);
    return ReapplySettings();
}

int TerminalLink::SetXonXoff(int on) {
    xonXoff_ = on != 0;
    port_.SetXonXoff(xonXoff_);
    return ReapplySettings();
}

int TerminalLink::ReapplySettings() {
    if (handle_ != Handle::Open) return 0;
    try {
        port_.SetPortOpen(true);
        return 1;
    } catch (...) {
        return 0;
    }
}

int TerminalLink::CloseComm() {
    // During a modem connection this reports success and closes nothing, so the call stays up.
    // Code that really hangs up must clear modemUp_ first.
    if (modemUp_) return 1;
    // Closing a failed or missing handle fails, as the close of an invalid handle does.
    const bool wasOpen = handle_ == Handle::Open;
    Close();
    return wasOpen ? 1 : 0;
}

int TerminalLink::CloseComm2() {
    if (modemUp_) return 1;
    Purge(true, true);
    return CloseComm();
}

// --- requests ---

bool TerminalLink::Exchange(std::string_view command, std::span<const uint8_t> data, int timeoutMs,
                            const std::function<bool()>& readReply) {
    if (data.size() > kMaxData || command.size() != 4) return false;
    if (handle_ == Handle::None) {
        if (!OpenPort(timeoutMs)) return false;
    } else if (timeoutMs != currentTimeoutMs_) {
        currentTimeoutMs_ = timeoutMs;
        portTimeoutMs_ = timeoutMs;
    }
    if (modemUp_) {
        portTimeoutMs_ = kModemReplyTimeoutMs;
        Purge(true, true);
    }
    // SelectNetworkId stores any number; values below -1 are brought to -1 here, which goes out as
    // four FF bytes.
    if (networkId_ < -1) networkId_ = -1;
    lastReadEmpty_ = false;

    // Four bytes of id, four of command and a length byte that stays 0 without data. Three data
    // bytes give length 5 (data, sum, inverse) and a frame of 14 bytes.
    std::string frame(9, '\0');
    TerminalReplies::PutWire32(reinterpret_cast<uint8_t*>(frame.data()), static_cast<uint32_t>(networkId_));
    frame.replace(4, 4, command);
    if (!data.empty()) {
        frame[8] = static_cast<char>(data.size() + 2);
        frame.append(reinterpret_cast<const char*>(data.data()), data.size());
        const uint8_t sum = TerminalReplies::Sum(data.data(), data.size());
        frame += static_cast<char>(sum);
        frame += static_cast<char>(~sum);
    }
    // The reply is read only after a complete write. A failed write leaves lastReadEmpty_ false
    // and so leads to the drain.
    const bool ok = Write(frame) && readReply();
    if (ok) {
        // The pause comes before the purge so that bytes trailing the reply are dropped with it.
        Sleep(pauseMs_);
        Purge(true, true);
    } else {
        Purge(true, true);
        // A read that waited its whole time-out for nothing left an idle line;
        // anything else (a refused word list, a write error) may leave the
        // rest of a reply on its way.
        if (!lastReadEmpty_) DrainUntilIdle();
        Sleep(pauseMs_);
    }
    return ok;
}

bool TerminalLink::SendCommand(std::string_view command, std::span<const uint8_t> data, uint8_t* reply,
                               size_t replyLength, int timeoutMs) {
    return Exchange(command, data, timeoutMs, [&] {
        if (!reply) return true;
        size_t have = 0;
        // Read may return part of the reply at its time-out; each such part earns another full
        // wait, and only an empty read fails. If 10 of 15 bytes came, the next read asks for 5. On
        // failure the caller's buffer may be partly filled.
        while (have < replyLength) {
            const std::string got = Read(replyLength - have);
            if (got.empty()) return false;
            std::memcpy(reply + have, got.data(), got.size());
            have += got.size();
        }
        return true;
    });
}

// The buffer must hold 4 * maxWords bytes, and the end word takes one of the places: two data
// words need maxWords of at least 3.
bool TerminalLink::SendForWords(std::string_view command, uint8_t* words, size_t maxWords, int timeoutMs) {
    return Exchange(command, {}, timeoutMs, [&] {
        for (size_t i = 0; i < maxWords; ++i) {
            const std::string got = Read(4);
            if (got.empty()) return false;
            // A short read still counts as a word.
            std::memcpy(words + 4 * i, got.data(), got.size());
            if (got.size() == 4 && TerminalReplies::Wire32(words + 4 * i) == TerminalReplies::kEndWord) return true;
        }
        return false;
    });
}

// The block carries no id or length, and its sum covers the data without the head. No reply is
// read, so true means only that it was written.
bool TerminalLink::SendBulkBlock(std::span<const uint8_t> data) {
    if (!EnsureOpen(500)) return false;
    std::string block(reinterpret_cast<const char*>(TerminalReplies::kBulkHead), 4);
    block.append(reinterpret_cast<const char*>(data.data()), data.size());
    const uint8_t sum = TerminalReplies::Sum(data.data(), data.size());
    block += static_cast<char>(sum);
    block += static_cast<char>(~sum);
    const bool ok = Write(block);
    Sleep(pauseMs_);
    return ok;
}

int TerminalLink::StatusByte() {
    uint8_t reply[15];
    if (!SendCommand("STAT", {}, reply, sizeof reply, 500)) return -1;
    return reply[12];
}

int TerminalLink::Status() {
    const int status = StatusByte();
    // A failed request stays -1 rather than passing for idle; a status of 4 gives 0, a status of 5
    // gives 1.
    return status < 0 ? -1 : status & 1;
}

bool TerminalLink::WaitNotBusy(int timeoutMs) {
    for (int count = 0;;) {
        Sleep(100);
        if (Status() == 0) return true;
        // A failed request counts like a busy one. With 500 the sixth such answer gives false,
        // after 1100 ms of sleeps plus the requests' own time.
        if (++count > timeoutMs / 100) return false;
        Sleep(100);
    }
}

// --- modem ---

bool TerminalLink::WriteModemLine(const std::string& text) {
    const bool ok = Write(text + "\r");
    Sleep(100);
    return ok;
}

std::string TerminalLink::ReadModemReply() {
    // A reply under 40 characters comes back only once the port's time-out has run out.
    return Read(40);
}

// Finds the last printable character, skipping line ends and bytes from 0x80 up, which are
// negative as signed char: "\r\nOK\r\n" gives 'K'.
char TerminalLink::AnswerCharacter(const std::string& reply) {
    if (reply.size() < 2) return 0;
    for (auto it = reply.rbegin(); it != reply.rend(); ++it) {
        if (static_cast<signed char>(*it) >= 0x20) return *it;
    }
    return 0;
}

// A connection is "CONNECT..." or a numeric connect code (1, 5, 10 and
// up); any other result text (NO CARRIER, BUSY, ERROR, NO DIALTONE, NO
// ANSWER, ...) is a refusal, though its last character is a letter.
TerminalLink::DialAnswer TerminalLink::Classify(const std::string& reply) {
    if (AnswerCharacter(reply) < '0') return DialAnswer::Nothing;
    if (reply.find("CONNECT") != std::string::npos) return DialAnswer::Connected;
    // The check above found a character from '0' up, so both searches succeed and the code is not
    // empty.
    const size_t first = reply.find_first_not_of(" \r\n");
    const size_t last = reply.find_last_not_of(" \r\n");
    const std::string code = reply.substr(first, last - first + 1);
    // At most three digits, so stoi cannot overflow. "12" connects, "3" is a refusal.
    if (code.size() <= 3 && code.find_first_not_of("0123456789") == std::string::npos) {
        const int value = std::stoi(code);
        if (value == 1 || value == 5 || value >= 10) return DialAnswer::Connected;
    }
    return DialAnswer::Refused;
}

int TerminalLink::ModemFailed() {
    // Cleared before CloseComm, which would otherwise leave the port open.
    modemUp_ = false;
    pauseMs_ = 5;
    CloseComm();
    return -2;
}

int TerminalLink::ModemConnect(const char* init, const char* number) {
    const std::string initText = init ? init : "";
    const std::string dial = std::string("ATDT") + (number ? number : "");
    // The limit includes "ATDT", which leaves 35 characters for the number.
    if (initText.size() > kMaxModemText || dial.size() > kMaxModemText) return -1;
    if (dial.find_first_not_of(qv::DialString::kDialCharacters, 4) != std::string::npos) return -1;

    // The result needs no check: after a failed open the write below fails and gives -1.
    if (handle_ == Handle::None) OpenPort(5000);
    if (!WriteModemLine(initText)) return -1;
    if (AnswerCharacter(ReadModemReply()) != 'K') return ModemFailed();

    WriteModemLine(dial);
    Sleep(1000);
    // Drops an echo of the dial line, which Classify would take for a refusal: "ATDT12" ends in a
    // digit but is neither CONNECT nor a code.
    Purge(true, false);
    DialAnswer answer = Classify(ReadModemReply());
    // Only silence is asked again; a refusal ends the loop at once. With the 5000 ms time-out set
    // above, 42 empty reads and their pauses last about 222 seconds.
    for (int reads = 0; answer == DialAnswer::Nothing && reads < 41; ++reads) {
        Sleep(300);
        answer = Classify(ReadModemReply());
    }
    if (answer != DialAnswer::Connected) {
        if (answer == DialAnswer::Nothing) Sleep(300);
        return ModemFailed();
    }
    // The rest of the connect text must not be read as the first terminal reply.
    Purge(true, false);
    modemUp_ = true;
    return 1;
}

int TerminalLink::ModemDisconnect() {
    if (handle_ == Handle::None) OpenPort(5000);
    if (!Write("+++")) return 0;
    // The escape "+++" goes out without a line end and needs silence after it before the modem
    // takes commands again.
    Sleep(1500);
    if (!Write("ATH\r\n")) return 0;
    Sleep(500);
    if (!Write("AT&F0\r\n")) return 0;
    Sleep(1000);
    // Must come before CloseComm2, which does nothing while the modem counts as up.
    modemUp_ = false;
    pauseMs_ = 5;
    CloseComm2();
    return 1;
}

}  // namespace fpterm
