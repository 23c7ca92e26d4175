/*
 * Carries on the conversation with a wand over the channel's link, for two builds that differ in
 * texts, limits and packet code. Wake comes first, because it finds out whether the line echoes,
 * and the later writes go by that flag. The command methods hand their bytes to SendCommand, which
 * frames them for SendPacket; SendFile goes on with data packets and GetData with ReceivePacket.
 * The newer build's packet methods keep their numbers in the session, so that a repeated packet
 * can be told from a new one. A failed step returns false, and many failures also record a code
 * through StatusOutput.
 */
#include "wand_engine/WandWire.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Strings.h"
#include "wand_engine/Channel.h"
#include "wand_engine/Crc16.h"
#include "wand_engine/EngineFiles.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

using S = StatusOutput;
using std::chrono::milliseconds;

namespace {

// Begins with a line break because progress texts such as "Trying to wake Wand..." leave their
// line open.
const char kAborted[] = "\r\nABORTED BY USER!!\r\n";

// The channel is asked on each call and the pointer is not kept, so the helpers work with the link
// as it is at that moment. It can be null, which the two read helpers turn into kReadLinkError.
WandLink* L() {
    return Channel::Link();
}

int ReadByte(uint8_t& byte, int ms) {
    return L() ? L()->ReadByte(byte, ms) : kReadLinkError;
}

int ReadBytes(uint8_t* bytes, size_t count, int ms) {
    return L() ? L()->ReadBytes(bytes, count, ms) : kReadLinkError;
}

// Every write to the wand goes through here: once the caller's stop is heard
// nothing more is written, and the last write is kept for the stop's report.
bool Put(const uint8_t* bytes, size_t count, const std::string& what) {
    WandLink* link = L();
    if (!link) return false;
#ifndef QV_OLDER_BUILD
    EngineSession& s = Session();
    // A stop gives the same false as a failed write. A caller that must tell them apart, as Wake
    // does, looks at the session's userAbort.
    if (s.AbortRequested()) {
        S::Trace(1, "EC250.E30");
        return false;
    }
    // Set before the write, so that the name is in place even when the write fails.
    s.lastSent = what;
#endif
    return link->Write(bytes, count);
}

#ifndef QV_OLDER_BUILD
const char* PacketName(uint8_t type) {
    switch (type) {
        case kPacketCommand:
            return "command";
        case kPacketData:
            return "data";
        case kPacketEndOfData:
            return "end of data";
        case kPacketEndOfSession:
            return "end of session";
        default:
            return "unknown type";
    }
}
#endif

std::string HandshakeName(uint8_t byte) {
    switch (byte) {
        case WandWire::kStx:
            return "the handshake STX";
        case WandWire::kAck:
            return "the handshake ACK";
        case WandWire::kNak:
            return "the handshake NAK";
        default:
            return S::Format("the byte %c", byte);
    }
}

const char* CommandName(uint8_t code) {
    switch (code) {
        case kCmdSetClock:
            return "Set Wand Clock";
        case kCmdSetId:
            return "Set Wand ID String";
        case kCmdBaudRate:
            return "Change Baud Rate";
        case kCmdGeneral:
            return "General";
        case kCmdMoveToWand:
            return "Move Data To Wand";
        case kCmdMoveFromWand:
            return "Move Data From Wand";
        case kCmdClear:
            return "Clear Data In Wand";
        case kCmdResetToMonitor:
            return "Reset to monitor";
        default:
            return "Unknown!!!";
    }
}

// Texts of commands: the newer build allows 100 characters; the older build
// sends longer ones, but a length byte holds no more than 255. A text too long
// records code 8, so that the session stops there: a get that fetched nothing
// must not be followed by the clear.
bool TooLong(const std::string& text) {
#ifdef QV_OLDER_BUILD
    // Exactly 255 still fits the length byte that SendCommand writes; 256 would go out as 0.
    if (text.size() <= 255) return false;
#else
    if (text.size() <= 100) return false;
#endif
    S::RecordError(kErrInvalidOption);
    return true;
}

// What a step shows: one or two texts first (formatted with its text or
// name), then one on success or failure. The older build words them its own way.
struct StepTexts {
    // start2 may be null and is then not shown. The other three are used without a test, so they
    // must be set.
    const char *start, *start2, *done, *failed;
};
#ifdef QV_OLDER_BUILD
constexpr StepTexts kClockTexts{"Setting wand clock", "Setting wand clock to %s...\r\n", "Wand clock set\r\n",
                                "Wand clock not set\r\n"};
constexpr StepTexts kIdTexts{"Setting wand ID...\r\n", "Setting\r\nWand ID...", "Wand ID set\r\n",
                             "Wand ID not set\r\n"};
constexpr StepTexts kGeneralTexts{"Sending general command...\r\n", "Sending\r\ngeneral command...",
                                  "General command sent\r\n", "General command not sent\r\n"};
constexpr StepTexts kClearTexts{"Clearing wand info", nullptr, "Wand cleared\r\n", "Wand not cleared\r\n"};
// The older build sends the identifier as it was given.
constexpr bool kIdUpperCase = false;
// Get data: failed is shown when the command fails or the data does not all come.
constexpr StepTexts kGetTexts{"Sending information request to wand...\r\n", "Getting wand data",
                              "Information\r\nreceived", "Information\r\nnot received"};
constexpr const char* kGetDone2 = "Info Command complete.\r\n";
constexpr const char* kGetCommandFailed2 = "Command incomplete.\r\n";
constexpr const char* kGetAborted = "User pressed ESC key";
constexpr const char* kGetNotAll = "Unable to Receive All Data\r\n";
constexpr const char* kOpenOutputFailed = "Unable to open download file \"%s\".\r\n";
constexpr const char* kSendingFile = "Sending %s...\r\n";
#else
constexpr StepTexts kClockTexts{"Setting Wand clock to %s...", nullptr, "Done!\r\n", "Error!!\r\n"};
constexpr StepTexts kIdTexts{"Setting Wand ID: %s....", nullptr, "Done!\r\n", "Error!\r\n"};
constexpr StepTexts kGeneralTexts{"Send General Command: %s....", nullptr, "Done!\r\n", "Error!\r\n"};
constexpr StepTexts kClearTexts{"Clearing Wand data: %s....", nullptr, "Done!\r\n", "Error!\r\n"};
constexpr bool kIdUpperCase = true;
constexpr StepTexts kGetTexts{"Getting wand data: %s....", nullptr, "Done!\r\n", "Error!\r\n"};
constexpr const char* kGetDone2 = nullptr;
constexpr const char* kGetCommandFailed2 = nullptr;
constexpr const char* kGetAborted = "\r\nABORTED BY USER\r\n";
constexpr const char* kGetNotAll = "\r\nUnable to Receive All Data\r\n";
constexpr const char* kOpenOutputFailed = "\r\nUnable to open download file '%s'.\r\n";
constexpr const char* kSendingFile = "Sending file '%s' to Wand...";
#endif

void ShowIf(const char* text) {
    if (text) S::Generic(text);
}

// The value is passed to both texts; one without a %s, such as the older "Setting wand ID...",
// leaves it unused.
void ShowStart(const StepTexts& texts, const std::string& value) {
    S::Generic(S::Format(texts.start, value.c_str()));
    if (texts.start2) S::Generic(S::Format(texts.start2, value.c_str()));
}

// Packs two decimal digits into one byte, tens in the high half: 59 gives 5 << 4 | 9 = 0x59. The
// value must lie between 0 and 99, since there is no room for a third digit.
uint8_t Bcd(int value) {
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

#ifndef QV_OLDER_BUILD
// One try of a packet receive: 0, or the failing result.
int TryReceive(WandWire::Packet& packet) {
    // The STX invites the wand to send, so each try begins with one, also right after the NAK that
    // ReceivePacket sends for a failed try.
    WandWire::WriteHandshake(WandWire::kStx);
    uint8_t header[5];
    int result = ReadBytes(header, sizeof header, 2000);
    if (result != kReadOk) {
        S::Trace(1, S::Format("EC300.E10:%X", result));
        return result;
    }
    // Low byte first, as Build writes it: the bytes 0x00 0x08 give 8 << 8 = 2048, the largest
    // payload accepted.
    const size_t length = header[0] | header[1] << 8;
    packet.number = static_cast<uint16_t>(header[2] | header[3] << 8);
    packet.type = header[4];
    if (Session().traceLevel >= 3) {
        S::Debug(S::Format("TryReceivePacket: Size:%u  InPackNum:%u  Type: %u\r\n",
                           static_cast<unsigned>(length), packet.number, packet.type));
    }
    if (packet.type == 0) {
        S::Trace(1, "EC300.E20");
        return 2;
    }
    // The field can say up to 65535 and its CRC has not been checked yet, so it is bounded before
    // it sizes the buffer and the next read.
    if (length > WandWire::kMaxPayload) {
        S::Trace(1, "EC300.E30");
        return 2;
    }
    // The packet is filled in before its CRC is checked, so its contents count only when the
    // result is kReadOk.
    packet.payload.resize(length);
    result = ReadBytes(packet.payload.data(), length, 2000);
    if (result != kReadOk) {
        S::Trace(1, "EC300.E40");
        return result;
    }
    uint8_t crcBytes[2];
    result = ReadBytes(crcBytes, 2, 2000);
    if (result != kReadOk) {
        S::Trace(1, "EC300.E50");
        return result;
    }
    // One CRC runs on from the header into the payload, the same span that Build covers.
    const uint16_t crc = Crc16::Update(Crc16::Of(header, sizeof header), packet.payload.data(), length);
    const uint16_t received = static_cast<uint16_t>(crcBytes[0] | crcBytes[1] << 8);
    if (crc != received) {
        S::Trace(1, S::Format("EC300.E60:%X,%X", crc, received));
        return 1;
    }
    return kReadOk;
}

#endif

}  // namespace

// The length field counts the payload alone, while the whole packet has 7 bytes more: 5 of header
// and 2 of CRC. A payload of 4 bytes makes a packet of 11. Just 16 bits of the length are written,
// so a caller must stay within them.
std::string WandWire::Build(uint8_t type, uint16_t number, const uint8_t* payload, size_t length) {
    std::string bytes;
    bytes.reserve(length + 7);
    bytes += static_cast<char>(length & 0xFF);
    bytes += static_cast<char>(length >> 8 & 0xFF);
    bytes += static_cast<char>(number & 0xFF);
    bytes += static_cast<char>(number >> 8);
    bytes += static_cast<char>(type);
    bytes.append(reinterpret_cast<const char*>(payload), length);
    // Taken before the CRC bytes are appended, so that they do not enter their own sum.
    const uint16_t crc = Crc16::Of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    bytes += static_cast<char>(crc & 0xFF);
    bytes += static_cast<char>(crc >> 8);
    return bytes;
}

bool WandWire::RatePair(uint32_t rate, uint8_t pair[2]) {
    switch (rate) {
        case 9600:
            pair[0] = 0x05, pair[1] = 0x0D;
            return true;
        case 19200:
            pair[0] = 0x04, pair[1] = 0x0D;
            return true;
        case 38400:
            pair[0] = 0x03, pair[1] = 0x0D;
            return true;
        case 57600:
            pair[0] = 0x00, pair[1] = 0x45;
            return true;
        case 115200:
            pair[0] = 0x03, pair[1] = 0x23;
            return true;
        default:
            // The pair is left untouched here, and ChangeBaudRate then stops before it sends
            // anything.
            return false;
    }
}

// Sends U until a letter from A to D comes back or the tries run out. The echo flag starts as
// false and is set when the byte that comes back is the U itself, so this must run before the
// methods that read echoes. The result is the letter's character code: 'A' is 65 and cannot be
// confused with 0 or kWakeAbort.
int WandWire::Wake(int tries) {
    EngineSession& s = Session();
    S::Generic("Trying to wake Wand...");
    s.echo = false;
    // The slowest rate gets the longer waits, and they bound the whole call: ten tries at 9600
    // without echo or answer wait up to about 5 seconds.
    const int replyWait = s.baudRate == 9600 ? 500 : 200;
    const int echoWait = s.baudRate == 9600 ? 300 : 50;
    if (tries < 1) tries = 1;
    for (int i = 0; i < tries; ++i) {
        if (s.traceLevel >= 2) S::Debug("You..");
        const uint8_t wake = 'U';
        const bool written = Put(&wake, 1, "the wake byte U");
        uint8_t reply = 0;
        // Starts as an abort, so that a write refused because of the stop skips the reads and is
        // handled as a stop below. After a write that failed for another reason the reply is still
        // read.
        int result = kReadAbort;
        if (written || !s.userAbort) {
            // An earlier try has seen the echo, so the first byte back is the U just sent and is
            // thrown away.
            if (s.echo) ReadByte(reply, echoWait);
            result = ReadByte(reply, replyWait);
        }
        // First sight of the echo: this U was the byte just sent, so the wand's own reply is read
        // after it, still within the same try.
        if (!s.echo && result == kReadOk && reply == 'U') {
            s.echo = true;
            S::Trace(1, "EC270.20");
            result = ReadByte(reply, replyWait);
        }
        if (result == kReadAbort) {
            S::RecordError(kErrUserAbort);
            S::Trace(1, "EC270.E20");
            S::Generic(kAborted);
            return kWakeAbort;
        }
        // A timeout, a link error or a stray byte merely uses up this try.
        if (result != kReadOk || reply < 'A' || reply > 'D') continue;
        S::Trace(2, S::Format("EC270.30:%c, %u", reply, static_cast<unsigned>(i)));
        const std::string letter = S::Format("<%c>\r\n", reply);
        if (s.traceLevel >= 2) S::Debug(letter);
        S::Generic(letter);
        return reply;
    }
    if (s.traceLevel >= 2) S::Debug("<none>\r\n");
    S::Generic("No Response\r\n");
    return 0;
}

bool WandWire::WriteRun(const uint8_t* bytes, size_t count, const std::string& what) {
    if (!Put(bytes, count, what)) {
        S::Trace(1, "EC250.E10");
        return false;
    }
    // Echoed bytes must be taken off the line, or the next read would take them for the wand's
    // answer. They are counted but not compared with what was sent.
    if (!Session().echo) return true;
    for (size_t i = 0; i < count; ++i) {
        uint8_t echo = 0;
        if (ReadByte(echo, 500) != kReadOk) {
            S::Trace(1, "EC250.E20");
            return false;
        }
    }
    return true;
}

int WandWire::WriteHandshake(uint8_t byte) {
    if (!Put(&byte, 1, HandshakeName(byte))) return kReadLinkError;
    if (!Session().echo) return kReadOk;
    uint8_t echo = 0;
    // As in WriteRun, the echo is removed and its value not compared; a missing one costs at most
    // 50 ms.
    return ReadByte(echo, 50);
}

// After the two bytes, and their echo if there is one, a single byte is expected from the wand;
// its value is not looked at. The caller gets no result, so a failure shows in the trace alone.
void WandWire::MonitorCommand0() {
    const uint8_t frame[2] = {0x01, 0x00};
    Put(frame, sizeof frame, "the monitor's command 0");
    uint8_t bytes[2];
    bool ok = !Session().echo || ReadBytes(bytes, 2, 500) == kReadOk;
    if (ok) ok = ReadByte(bytes[0], 500) == kReadOk;
    if (!ok) S::Trace(1, "EC420.E10");
}

// The older build has its own packets (OlderPackets.cpp).
#ifndef QV_OLDER_BUILD
bool WandWire::SendPacket(uint8_t type, const uint8_t* payload, size_t length) {
    EngineSession& s = Session();
    bool timedOut = false;
    // A round waits for the wand's STX, sends the packet and waits for the ACK. Timeouts, stray
    // bytes, failed writes and refusals all draw on the same three rounds. With a silent wand that
    // makes 3 waits of 4000 ms, about 12 seconds.
    for (int round = 0; round < 3; ++round) {
        uint8_t byte = 0;
        int result = ReadByte(byte, 4000);
        if (result == kReadAbort) {
            S::RecordError(kErrUserAbort);
            S::Trace(1, "EC290.E10");
            S::Generic(kAborted);
            return false;
        }
        if (result == kReadTimeout) {
            // Code 5 only when the send finally fails: a recovered wait lost nothing.
            timedOut = true;
            S::Trace(1, "EC290.10");
            continue;
        }
        if (result != kReadOk || byte != kStx) {
            S::Trace(1, "EC290.20");
            continue;
        }
        if (type == kPacketEndOfSession) S::Trace(2, "EC290.30");
        // Built anew in each round but with the same number, since sendPacket moves on only after
        // an ACK. The unchanged number marks a second copy as a repeat.
        const std::string packet = Build(type, s.sendPacket, payload, length);
        const std::string what =
            S::Format("packet %u (%s, %u bytes)", static_cast<unsigned>(s.sendPacket), PacketName(type),
                      static_cast<unsigned>(packet.size()));
        if (!WriteRun(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), what)) {
            S::Trace(1, "EC280.E40");
            // A failed write or a missing echo costs one round and does not end the send.
            result = kReadLinkError;
        } else {
            uint8_t answer = 0;
            result = ReadByte(answer, 2000);
            if (result != kReadOk) {
                S::Trace(1, "EC280.E50");
            } else if (answer == kAck) {
                // After 65535 comes 1 and not 0. ReceivePacket gives 0 a special place too: a
                // packet with that number is not treated as a repeat.
                s.sendPacket = s.sendPacket == 0xFFFF ? 1 : static_cast<uint16_t>(s.sendPacket + 1);
                return true;
            } else {
                // A NAK or another byte ends up here, and the next round waits for a fresh STX
                // before it sends again.
                S::Trace(1, S::Format("EC280.E60:%u", answer));
                result = 1;
            }
        }
        if (result == kReadAbort) {
            S::RecordError(kErrUserAbort);
            S::Trace(1, "EC290.E20");
            S::Generic(kAborted);
            return false;
        }
        S::Trace(1, S::Format("EC290.40:%i", result));
    }
    S::Trace(1, "EC290.E30");
    if (timedOut) S::RecordError(kErrTimeout);
    return false;
}

// Delivers one packet that is not a repeat of the last accepted one. Repeats are acknowledged and
// dropped inside the loop, so the caller does not see them. Each repeat gives the next packet
// three fresh tries, while the count of repeats runs on.
bool WandWire::ReceivePacket(Packet& packet) {
    EngineSession& s = Session();
    int repeats = 0;
    for (;;) {
        int tries = 0;
        for (; tries < 3; ++tries) {
            const int result = TryReceive(packet);
            if (result == kReadOk) break;
            S::Trace(1, S::Format("EC310.E10:%i", result));
            if (result == kReadAbort) {
                S::RecordError(kErrUserAbort);
                S::Trace(1, "EC310.E20");
                S::Generic(kAborted);
                return false;
            }
            // Asks for the packet again. It also follows the third failure, after which no further
            // try is made.
            WriteHandshake(kNak);
        }
        if (tries == 3) {
            S::Trace(1, "EC310.E30");
            return false;
        }
        // The ACK goes out before the number is looked at: a wand that missed the first ACK sends
        // its packet again and needs one for the copy as well.
        WriteHandshake(kAck);
        if (packet.number != 0 && packet.number == s.lastAcceptedPacket) {
            S::Trace(1, "EC310.20");
            // A wand that only ever repeats itself would hold the caller forever.
            if (++repeats > kMostIdlePackets) {
                S::Trace(1, "EC310.E40");
                return false;
            }
            continue;
        }
        s.lastAcceptedPacket = packet.number;
        s.receivedPacket = packet.number;
        return true;
    }
}

#endif

// Frames a command as length byte, code and data, where the length counts the data alone. For 9600
// baud the data 05 0D and the code 17 give the payload 02 11 05 0D. The length byte holds no more
// than 255, so callers with free text must check its size first.
bool WandWire::SendCommand(uint8_t code, const std::string& data) {
#ifdef QV_OLDER_BUILD
    S::Debug(S::Format("Serial Command = %s", CommandName(code)));
#else
    S::Trace(2, S::Format("EC330:%u", code));
    if (Session().traceLevel >= 2) S::Debug(S::Format("Command: %s\r\n", CommandName(code)));
#endif
    std::string payload;
    payload += static_cast<char>(data.size() & 0xFF);
    payload += static_cast<char>(code);
    payload += data;
    if (SendPacket(kPacketCommand, reinterpret_cast<const uint8_t*>(payload.data()), payload.size())) {
#ifdef QV_OLDER_BUILD
        S::Generic(S::Format("Command Sent To Wand = %s\r\n", CommandName(code)));
#endif
        return true;
    }
    S::Trace(1, "EC330.E10");
#ifdef QV_OLDER_BUILD
    S::Generic("\r\nSSCMD Communications error. Please check your cables.\r\n");
#else
    S::Generic("Communications error!! Please check your cables.\r\n");
#endif
    S::RecordError(kErrTransmission);
    if (L()) L()->Flush();
    return false;
}

// The command goes out at the rate still in use, and the link changes only after SendCommand has
// succeeded. In the other order the command would be sent at a rate the wand has not switched to.
bool WandWire::ChangeBaudRate() {
    const uint32_t rate = Session().baudRate;
    S::Generic(S::Format("Changing Baud Rate to %lu...", static_cast<unsigned long>(rate)));
    uint8_t pair[2];
    if (!RatePair(rate, pair)) {
        S::Trace(1, "EC350.E20");
    } else if (!SendCommand(kCmdBaudRate, std::string(reinterpret_cast<char*>(pair), 2))) {
        S::Trace(1, "EC350.E10");
    } else if (!Channel::SetLinkRate(rate)) {
        S::Trace(1, "EC350.E20");
    } else {
        S::Generic("Done!\r\n");
        return true;
    }
    S::Generic("Error!\r\n");
    return false;
}

bool WandWire::SetClock() {
    const bool gmt = Session().gmt;
    ShowStart(kClockTexts, gmt ? "GMT" : "PC clock");
    const std::time_t now = std::chrono::system_clock::to_time_t(classlib::TheClock().WallNow());
    std::tm t{};
    if (gmt)
        gmtime_r(&now, &t);
    else
        localtime_r(&now, &t);
    // Seven BCD bytes from second to year. tm_mon counts from 0, hence the + 1; tm_wday is 0 on
    // Sunday; tm_year counts from 1900, so 2031 is 131 and % 100 leaves 31, sent as 0x31. The
    // braced list keeps zero bytes, such as a second of 0, where a C string would end.
    const std::string data = {static_cast<char>(Bcd(t.tm_sec)),       static_cast<char>(Bcd(t.tm_min)),
                              static_cast<char>(Bcd(t.tm_hour)),      static_cast<char>(Bcd(t.tm_mday)),
                              static_cast<char>(Bcd(t.tm_mon + 1)),   static_cast<char>(Bcd(t.tm_wday)),
                              static_cast<char>(Bcd(t.tm_year % 100))};
    if (!SendCommand(kCmdSetClock, data)) {
        S::Generic(kClockTexts.failed);
        S::Trace(1, "EC380.E10");
        return false;
    }
    S::Generic(kClockTexts.done);
    return true;
}

namespace {

// Set identifier and general command: a text of at most 100 characters.
bool TextCommand(uint8_t code, const StepTexts& texts, const char* tooLong, const char* failed,
                 const std::string& given, bool upperCase = true) {
    // Converted first, so that the text shown, measured and sent is the same.
    const std::string text = upperCase ? classlib::Strings::UCase(given) : given;
    ShowStart(texts, text);
    // Nothing has been sent yet, so a text that is too long leaves the wand as it was. TooLong has
    // recorded the code already.
    if (TooLong(text)) {
        S::Trace(1, tooLong);
        S::Generic(texts.failed);
        return false;
    }
    if (!WandWire::SendCommand(code, text)) {
        S::Generic(texts.failed);
        S::Trace(1, failed);
        return false;
    }
    S::Generic(texts.done);
    return true;
}

}  // namespace

// The newer build sends "dock7" as "DOCK7", the older one as given.
bool WandWire::SetIdentifier(const std::string& text) {
    return TextCommand(kCmdSetId, kIdTexts, "EC360.E10", "EC360.E20", text, kIdUpperCase);
}

bool WandWire::General(const std::string& text) {
    return TextCommand(kCmdGeneral, kGeneralTexts, "EC370.E10", "EC370.E20", text);
}

// When this follows a get, that GetData must have returned true, since the clear removes from the
// wand what the get was to store.
bool WandWire::ClearData(const std::string& name) {
    const std::string upper = classlib::Strings::UCase(name);
    ShowStart(kClearTexts, upper);
    if (TooLong(upper)) {
        S::Trace(1, "EC410.E10");
        return false;
    }
    if (!SendCommand(kCmdClear, upper)) {
        S::Trace(1, "EC410.E20");
        S::Generic(kClearTexts.failed);
        return false;
    }
    // The wand has accepted the command by now; the pause holds back the report of success and
    // with it the caller's next step.
    Session().Pause(120);
    S::Generic(kClearTexts.done);
    return true;
}

std::FILE* WandWire::OpenOutput(const char* trace) {
    const std::string& name = Session().outputFile;
    // Appending keeps what earlier gets have stored, so several gets add up in one file. The
    // caller has to close it.
    std::FILE* file = std::fopen(EngineFiles::Resolve(name).c_str(), "ab");
    if (!file) {
        S::Generic(S::Format(kOpenOutputFailed, name.c_str()));
        S::Trace(1, trace);
        S::RecordError(kErrFileNotFound);
    }
    return file;
}

// The output file is opened before the wand is asked, so a file that cannot be opened costs no
// transfer. Packets are then stored one by one up to the end-of-data packet. A get that fails on
// the way leaves the packets stored so far in the file.
bool WandWire::GetData(const std::string& name) {
    EngineSession& s = Session();
    const std::string upper = classlib::Strings::UCase(name);
    ShowStart(kGetTexts, upper);
    if (TooLong(upper)) {
        S::Trace(1, "EC390.E10");
        S::Generic(kGetTexts.failed);
        return false;
    }
    std::FILE* file = OpenOutput("EC390.E20");
    if (!file) return false;
    // Closes the file, so it must come last on a failing path, and nothing may use the file
    // afterwards.
    auto fail = [&](const char* trace, int32_t code) {
        S::Trace(1, trace);
        S::RecordError(code);
        std::fclose(file);
        return false;
    };
    if (!SendCommand(kCmdMoveFromWand, upper)) {
        S::Generic(kGetTexts.failed);
        ShowIf(kGetCommandFailed2);
        return fail("EC390.E70", 0);
    }
    uint64_t total = 0;
    uint32_t packets = 0;
    int idle = 0;
    auto& clock = classlib::TheClock();
    // Steady time, so that setting the computer's clock during a get does not move the limit. It
    // is compared once for each packet received.
    const auto deadline = clock.SteadyNow() + kGetTimeLimit;
    for (;;) {
        Packet packet;
        bool received = ReceivePacket(packet);
        if (!received) {
            S::Trace(1, "EC320.E10");
        } else if (packet.type != kPacketData && packet.type != kPacketEndOfData) {
            S::Trace(1, "EC320.E20");
            // A packet of another type ends the get just as a failed receive does; it is not
            // skipped.
            received = false;
        }
        if (!received) {
#ifdef QV_OLDER_BUILD
            // Its packets record the ESC key.
            const bool aborted = s.errorCode == kErrUserAbort;
#else
            const bool aborted = s.userAbort;
#endif
            if (aborted) {
                S::Generic(kGetAborted);
                return fail("EC390.E50", kErrUserAbort);
            }
            S::Generic(kGetNotAll);
            S::Trace(1, "EC390.E40");
            S::RecordError(kErrTimeout);
            S::Generic(kGetTexts.failed);
            return fail("EC390.E60", kErrUnknown);
        }
#ifdef QV_OLDER_BUILD
        S::Debug(S::Format("Got Packet #%u", packet.number));
#else
        if (s.traceLevel >= 3) S::Debug(S::Format("Got Packet #%u  Type:%u\r\n", packet.number, packet.type));
#endif
        // A wand that keeps sending, empty packets or any, ends the get: the
        // caller's one thread waits here.
        idle = packet.payload.empty() && packet.type == kPacketData ? idle + 1 : 0;
        // The get ends at the 33rd empty data packet in a row, at the 65536th packet or at the
        // deadline. A packet with data sets idle back to 0. The test stands before the write, so
        // the packet that trips it is not stored.
        if (idle > kMostIdlePackets || ++packets > kMaxGetPackets || clock.SteadyNow() >= deadline) {
            S::Generic(kGetNotAll);
            S::Generic(kGetTexts.failed);
            return fail("EC390.E90", kErrUnknown);
        }
        if (!packet.payload.empty()) {
            // Data not stored must not count as fetched: the clear would lose it.
            const size_t written = std::fwrite(packet.payload.data(), 1, packet.payload.size(), file);
            // ReceivePacket has returned this packet as accepted, so it is not asked for again and
            // a failed write fails the whole get. The flush brings out a write error here and not
            // just at the close.
            if (written != packet.payload.size() || std::fflush(file) != 0) {
                S::Generic(S::Format("\r\nUnable to write download file '%s'.\r\n", s.outputFile.c_str()));
                S::Generic("Error!\r\n");
                return fail("EC390.E80", kErrUnknown);
            }
            total += written;
            // Tested after the write, so a get can add up to one payload more than the limit
            // before it stops.
            if (total > kMaxGetBytes) {
                S::Generic(kGetNotAll);
                S::Generic(kGetTexts.failed);
                return fail("EC390.E90", kErrUnknown);
            }
        }
        // Tested last, because an end-of-data packet may carry a payload too, which has been
        // stored above.
        if (packet.type == kPacketEndOfData) break;
    }
    // On the disk before the step ends: the clear that follows empties the wand.
    const bool synced = EngineFiles::SyncToDisk(file, EngineFiles::Resolve(s.outputFile));
    // fclose stands first in the condition, so the file is closed even when the sync failed.
    if (std::fclose(file) != 0 || !synced) {
        S::Generic(S::Format("\r\nUnable to write download file '%s'.\r\n", s.outputFile.c_str()));
        S::Generic("Error!\r\n");
        S::Trace(1, "EC390.E80");
        S::RecordError(kErrUnknown);
        return false;
    }
    if (s.traceLevel >= 2) S::Debug(S::Format("FileSize = %u\r\n", static_cast<unsigned>(total)));
    S::Generic(kGetTexts.done);
    ShowIf(kGetDone2);
    return true;
}

// The file is opened and measured before a command goes out, so one that cannot be opened leaves
// the wand untouched. The command with type and name comes next, then the blocks, and the
// end-of-data packet closes the transfer.
bool WandWire::SendFile(const std::string& path, const std::string& wandName) {
    EngineSession& s = Session();
    const std::string upperPath = classlib::Strings::UCase(path);
#ifdef QV_OLDER_BUILD
    // The older build cuts the name to fit the 100-byte length and reports
    // the file to the specific window.
    const std::string upperName = classlib::Strings::UCase(wandName).substr(0, 97);
    S::Specific("D4" + path);
#else
    const std::string upperName = classlib::Strings::UCase(wandName);
#endif
    S::Generic(S::Format(kSendingFile, upperPath.c_str()));
    // The type takes 3 of the 100 characters, which leaves 97 for the name. The older build has
    // already cut it to 97, so this test does not fire there.
    if (upperName.size() >= 98) {
        S::Trace(1, "EC400.E10");
        S::RecordError(kErrInvalidOption);
        S::Generic("Error!\r\n");
        return false;
    }
    std::FILE* file = std::fopen(EngineFiles::Resolve(upperPath).c_str(), "rb");
    if (!file) {
#ifdef QV_OLDER_BUILD
        S::Specific("D5" + path);
#endif
        S::Trace(1, "EC400.E20");
        S::Generic(S::Format("\r\nUnable to open file '%s'\r\n", upperPath.c_str()));
        S::RecordError(kErrFileNotFound);
        return false;
    }
    const auto unreadable = [&](const char* trace) {
        // Part of a file is no file: the wand must not take it for the whole.
        S::Trace(1, trace);
        S::Generic(S::Format("\r\nUnable to read file '%s'\r\n", upperPath.c_str()));
        S::RecordError(kErrInconsistentData);
        return false;
    };
    // The size serves the percentage and the debug text; the loop below reads until nothing more
    // comes and does not rely on it.
    const bool sized = std::fseek(file, 0, SEEK_END) == 0;
    const long size = sized ? std::ftell(file) : -1;
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return unreadable("EC400.E20");
    }
    if (s.traceLevel >= 2) S::Debug(S::Format("FileSize = %u\r\n", static_cast<unsigned>(size)));
    // The type has three characters in each case: "A.TXT" gives TXT, "A.C" gives C and two zero
    // bytes, and a path without a dot gives three spaces.
    std::string type(3, '\0');
    const size_t dot = upperPath.rfind('.');
    if (dot == std::string::npos) {
        type = "   ";
    } else {
        const std::string behind = upperPath.substr(dot + 1, 3);
        type.replace(0, behind.size(), behind);
    }
    // Does not close the file, so it must be closed before this is called.
    auto failed = [&](const char* trace) {
        S::Trace(1, trace);
        S::RecordError(kErrTransmission);
        S::Progress(0);
        S::Generic("\r\nError!\r\n");
        return false;
    };
    if (!SendCommand(kCmdMoveToWand, type + upperName)) {
        S::Trace(1, "EC400.E30");
        std::fclose(file);
        S::RecordError(kErrTransmission);
        S::Generic("Error!\r\n");
        return false;
    }
    long position = 0;
    [[maybe_unused]] long lastPercent = -1;
    uint8_t block[kMaxPayload];
    for (;;) {
        // An empty file is all sent at once.
        const long percent = size > 0 ? position * 100 / size : 100;
#ifdef QV_OLDER_BUILD
        // Before every block, without stars.
        S::Progress(static_cast<unsigned>(percent));
#else
        // A star appears only when the whole percentage changes. A file of 10000 bytes, in blocks
        // of 2048, passes 0, 20, 40, 61, 81 and 100 and so shows six.
        if (percent != lastPercent) {
            S::Progress(static_cast<unsigned>(percent));
            S::Generic("*");
            lastPercent = percent;
        }
#endif
        const size_t n = std::fread(block, 1, sizeof block, file);
        // Nothing read can mean the end of the file or an error, and ferror tells them apart.
        if (n == 0 && std::ferror(file)) {
            std::fclose(file);
            S::Progress(0);
            S::Generic("\r\nError!\r\n");
            return unreadable("EC400.E60");
        }
        if (n == 0) break;
        if (!SendPacket(kPacketData, block, n)) {
            std::fclose(file);
            return failed("EC400.E50");
        }
        position += static_cast<long>(n);
    }
    std::fclose(file);
#ifdef QV_OLDER_BUILD
    S::Generic("\r\nFile transfer complete.\r\n");
    S::Specific("D3");
#endif
    // An empty file comes straight here, so its command is followed by this packet alone.
    if (!SendPacket(kPacketEndOfData, nullptr, 0)) return failed("EC400.E40");
    S::Progress(0);
    S::Generic("\r\nDone!\r\n");
    return true;
}

bool WandWire::SendEndOfSession() {
    return SendPacket(kPacketEndOfSession, nullptr, 0);
}

// Runs right after the end-of-session packet in EndSession. The rate is changed only once the
// closing byte has come; without it the link stays at the rate it had.
bool WandWire::ClosingReply() {
    uint8_t byte = 0;
    if (ReadByte(byte, 500) != kReadOk) {
        S::Trace(1, "EC225.E10");
        return false;
    }
    if (byte != kClosing) {
        S::Trace(1, S::Format("EC225.E20:%u", byte));
        return false;
    }
    if (!Channel::SetLinkRate(9600)) {
        S::Trace(1, "EC225.E30");
        return false;
    }
    return true;
}

}  // namespace wand
