/*
 * Runs a wand session from one command line and supplies the byte-level calls the older exports
 * and packets build on. Run parses the options into the shared session, opens a link, resets and
 * installs if asked, wakes the wand, changes the rate and carries out the data commands, stopping
 * when a step records an error. The link, the echo setting, the rate and the DTR flag are shared
 * state, so order matters: a port must be open before the rate is set, and Wake must run before
 * writes that depend on echo.
 */
#include "wand_engine/OlderSession.h"

#ifdef QV_OLDER_BUILD

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Strings.h"
#include "wand_engine/Channel.h"
#include "wand_engine/CommandLine.h"
#include "wand_engine/EngineFiles.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/FastLoaderText.h"
#include "wand_engine/HexProgram.h"
#include "wand_engine/OlderUsbLink.h"
#include "wand_engine/SerialLink.h"
#include "wand_engine/StatusOutput.h"
#include "wand_engine/WandWire.h"

namespace wand {

using S = StatusOutput;

namespace {

void Pause(int ms) {
    classlib::TheClock().Sleep(std::chrono::milliseconds(ms));
}

// The open port: a serial port or the USB downloader.
WandLink* Port() {
    return Channel::Link();
}

int ReadByte(uint8_t& byte, int ms) {
    return Port() ? Port()->ReadByte(byte, ms) : kReadLinkError;
}

bool Opens(const std::string& name) {
    return std::ifstream(EngineFiles::Resolve(name)).good();
}

// Serves monitors up to version 0x0111: sends the loader text, starts it and then raises the port
// to 38400. Needs a wand that answers 'A'.
bool FastLoader() {
    if (OlderSession::Wake() != 'A') return false;
    S::Generic("SENDING FAST LOADER");
    if (!OlderSession::WriteChar(0x01) || !OlderSession::WriteChar(0x14)) return false;
    std::istringstream lines(kFastLoaderText);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!OlderSession::WriteBlock(reinterpret_cast<const uint8_t*>(line.data()), line.size())) {
            S::RecordError(kErrTransmission);
            return false;
        }
    }
    bool started = false;
    for (int attempt = 0; attempt < 20 && !started; ++attempt) {
        uint8_t answer = 0;
        started = OlderSession::WriteChar('S') && ReadByte(answer, 3) == kReadOk && answer == 'A';
    }
    if (!started) return false;
    Pause(50);
    return OlderSession::SetRate(38400);
}

// Line by line, each record answered 'A'; no merging and no CRC.
bool SendProgram(const std::string& text) {
    if (Port()) Port()->Flush();
    HexProgram program(text, 0);
    HexProgram::Unit unit;
    for (;;) {
        // 300 of 1200 characters read gives 25 percent; an empty text reports 100, which also
        // avoids a division by zero.
        S::Progress(static_cast<unsigned>(text.empty() ? 100 : program.Consumed() * 100 / text.size()));
        if (program.Consumed() >= text.size()) {
            S::Generic("\r\n");
            return true;
        }
        if (program.Next(unit) != HexProgram::kOk) {
            S::RecordError(kErrInconsistentData);
            return false;
        }
        bool accepted = false;
        // A record is sent up to 15 times. A write whose echo fails skips the wait for an answer,
        // and abort is checked before each send so that a long retry can be stopped.
        for (int send = 0; send < 15 && !accepted; ++send) {
            if (Session().AbortRequested()) {
                S::RecordError(kErrUserAbort);
                return false;
            }
            if (!OlderSession::WriteChar(unit.Data()[0]) ||
                !OlderSession::WriteBlock(unit.Data() + 1, unit.Size() - 1)) {
                Port()->Flush();
                continue;
            }
            uint8_t answer = 0;
            accepted = ReadByte(answer, 200) == kReadOk && answer == 'A';
        }
        if (!accepted) {
            S::Generic("\r\nCommunications error. Please check your cables.\r\n");
            S::RecordError(kErrTransmission);
            return false;
        }
        S::DialogText("*");
    }
}

// The program text when every record checks; nothing goes out otherwise.
bool LoadChecked(const std::string& file, std::string& text) {
    // The records are parsed here and again in SendProgram, so a bad one late in the file is found
    // before Install has sent anything.
    std::ifstream in(EngineFiles::Resolve(file), std::ios::binary);
    if (!in) {
        S::RecordError(kErrFileNotFound);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    HexProgram program(text, 0);
    HexProgram::Unit unit;
    while (program.Consumed() < text.size()) {
        if (program.Next(unit) != HexProgram::kOk) {
            S::Debug("Program file record check failed");
            S::RecordError(kErrInconsistentData);
            return false;
        }
    }
    return true;
}

}  // namespace

// With echo on, success means the same byte came back within 500 ms; with echo off, that the link
// took it.
bool OlderSession::WriteChar(uint8_t byte) {
    if (!Port() || !Port()->WriteByte(byte)) return false;
    if (!Session().echo) return true;
    uint8_t echo = 0;
    if (ReadByte(echo, 500) != kReadOk || echo != byte) {
        S::Debug(S::Format("Serial_SendChar() %u %u", byte, echo));
        return false;
    }
    return true;
}

bool OlderSession::WriteBlock(const uint8_t* bytes, size_t count) {
    if (!Port() || !Port()->Write(bytes, count)) return false;
    if (!Session().echo) return true;
    // The echo is read back in pieces of up to 2048 bytes: 5000 bytes take 2048, 2048 and 904. Its
    // length is checked, not its content.
    uint8_t echo[2048];
    for (size_t done = 0; done < count;) {
        const size_t piece = std::min(count - done, sizeof echo);
        if (ReadBlock(echo, piece, 500) != kReadOk) return false;
        done += piece;
    }
    return true;
}

// The timeout is for one byte, so a whole block can take count times as long. A failure leaves the
// bytes read so far in the buffer, and a count of 0 succeeds without reading.
int OlderSession::ReadBlock(uint8_t* bytes, size_t count, int timeoutMs) {
    // USB waits are cut to 250 ms a byte, even when the packet code asks for 2000.
    if (Session().port == kUsbPort) timeoutMs = std::min(timeoutMs, 250);
    size_t got = 0;
    int result = kReadOk;
    for (; got < count; ++got) {
        result = ReadByte(bytes[got], timeoutMs);
        if (result != kReadOk) {
            S::Debug(S::Format("got %u so far", static_cast<unsigned>(got)));
            S::Debug("GetRawBlock: Buffer underrun");
            break;
        }
    }
    S::Debug(S::Format("nCount=%u nBlockSize=%u", static_cast<unsigned>(got), static_cast<unsigned>(count)));
    return result;
}

// One state for the whole program, made on first use; the DTR flag, reset mode and USB choice
// carry over from one call to the next until something sets them.
OlderSession::State& OlderSession::Extra() {
    static State state;
    return state;
}

void OlderSession::Parse(const std::string& line) {
    EngineSession& s = Session();
    for (const std::string& token : CommandLine::Tokens(line)) {
        S::Debug(S::Format("[%s]", token.c_str()));
        if (token.size() >= 2 && (token[0] == '-' || token[0] == '/')) {
            const size_t colon = token.find(':');
            // Both "-P:3" and "-P3" give "3". The first colon decides, so "-S:A:B" gives "A:B".
            const std::string value = colon != std::string::npos ? token.substr(colon + 1) : token.substr(2);
            switch (token[1]) {
                case 'B':
                    s.baudRate = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
                    break;
                case 'D':
                    s.get = {true, value};
                    break;
                case 'G':
                    if (value.empty() || value[0] != '1') s.general = {true, value};
                    break;
                case 'I':
                    // Installing also turns on the clock and the reset, which brings the wand to
                    // the monitor that Install needs.
                    s.install.on = s.reset.on = s.clock.on = true;
                    if (!value.empty() && value[0] == 'G') s.gmt = true;
                    break;
                case 'M':
                    s.reset.on = true;
                    Extra().resetMode = value;
                    break;
                case 'O':
                    s.outputFile = value;
                    break;
                case 'P':
                    // One digit is read, so "12" is port 1. "U2!3" means USB device 2, station 3;
                    // a value of another form leaves the port as it was.
                    if (!value.empty() && value[0] >= '1' && value[0] <= '9') {
                        s.port = static_cast<uint8_t>(value[0] - '0');
                    } else if (!value.empty() && value[0] == 'U') {
                        s.port = kUsbPort;
                        S::Debug(S::Format("((%s))", value.c_str()));
                        if (value.size() > 1 && std::isdigit(static_cast<unsigned char>(value[1])))
                            Extra().usbDevice = value[1] - '0';
                        const size_t bang = value.find('!');
                        if (bang != std::string::npos && bang + 1 < value.size())
                            Extra().usbStation = value[bang + 1] - '0';
                        S::Debug(
                            S::Format("USB device %u, station %u", Extra().usbDevice, Extra().usbStation));
                    }
                    break;
                case 'S':
                    s.send = {true, value};
                    break;
                case 'T':
                    s.clock.on = true;
                    if (!value.empty() && value[0] == 'G') s.gmt = true;
                    break;
                case 'V':
                    // Mode 0 sends the dialog a finished command at the end of Run and mode 1
                    // closes it; Run sets 2 when no dialog could be made.
                    s.dialogMode = value == "I" ? 0 : 1;
                    break;
                case 'W':
                    s.identifier = {true, value};
                    break;
                case 'Z':
                    s.clear = {true, value};
                    break;
                default:
                    break;
            }
        } else if (token.find(".HEX") != std::string::npos) {
            s.hexFile = token;
            s.hasHexFile = true;
        } else {
            // This leaves the token loop, so with ten names already held another one ends the
            // parse and later options are not read.
            if (s.dataFiles.size() >= 10) break;
            s.dataFiles.push_back(token);
        }
    }
    // An install with data files sends them too, with no -S needed.
    if (s.install.on && !s.dataFiles.empty()) s.send.on = true;
}

bool OlderSession::OpenPort() {
    EngineSession& s = Session();
    if (s.port == kUsbPort) {
        // Adopt comes first because the calls after it go through Channel::Link(). If opening,
        // flushing or choosing the station fails, the link is closed again.
        Channel::Adopt(std::make_unique<OlderUsbLink>());
        WandLink& usb = *Channel::Link();
        if (!usb.Open() || !usb.Flush() || !usb.SelectStation(0, static_cast<uint8_t>(Extra().usbStation))) {
            usb.Close();
            return false;
        }
        // Echo is taken as on until Wake measures it, so a WriteChar before that expects its byte
        // back.
        s.echo = true;
        return true;
    }
    Channel::Adopt(std::make_unique<SerialLink>(s.port));
    if (!Channel::Link()->Open()) return false;
    s.linkRate = 9600;
    s.echo = true;
    SetDtr(Extra().dtrFlag);
    return true;
}

void OlderSession::ClosePort() {
    if (Channel::Link()) Channel::Link()->Close();
}

// Just the serial link has this control here; for USB or no link the cast gives null and nothing
// happens.
void OlderSession::SetDtr(bool on) {
    if (auto* serial = dynamic_cast<SerialLink*>(Port())) serial->SetDtr(on);
}

// DTR is applied again after the rate, so the line matches the flag whatever the rate change did
// to it. linkRate changes only on success.
bool OlderSession::SetRate(uint32_t rate) {
    if (!Port() || !Port()->SetRate(rate)) return false;
    Session().linkRate = rate;
    SetDtr(Extra().dtrFlag);
    return true;
}

// Sends 'U' until the wand names its state with 'A' to 'D', and finds out on the way whether the
// line echoes. There are three rounds of up to five tries; 0 means no usable answer, after at
// least 3 seconds.
int OlderSession::Wake() {
    EngineSession& s = Session();
    S::Generic("Trying To Wake Wand");
    // Cleared first, so a failed wake leaves echo off. It is turned on again when a valid reply
    // ends a round in which a 'U' came back.
    s.echo = false;
    for (int round = 0; round < 3; ++round) {
        Pause(1000);
        if (Port()) Port()->Flush();
        S::Debug("Trying...");
        bool echoed = false;
        uint8_t reply = 0;
        int result = kReadTimeout;
        for (int i = 0; i < 5 && (result != kReadOk || reply == 'U'); ++i) {
            if (Port()) Port()->WriteByte('U');
            result = ReadByte(reply, 25);
            S::Debug(result == kReadOk ? S::Format("echo=%02X", reply) : "echo=timeout");
            // A 'U' is our own byte coming back, so the reply is the next one: 55 then 43 in hex
            // sets echoed and gives 'C'. Without echo, 43 comes first and is the reply.
            if (result == kReadOk && reply == 'U') {
                echoed = true;
                result = ReadByte(reply, 25);
                S::Debug(result == kReadOk ? S::Format("wake=%02X", reply) : "wake=timeout");
            }
            Pause(100);
        }
        if (result == kReadOk && reply >= 'A' && reply <= 'D') {
            S::Debug(S::Format("wakeresult=%c", reply));
            s.echo = echoed;
            S::Debug(echoed ? "ECHO DETECTED" : "NO ECHO");
            return reply;
        }
    }
    return 0;
}

bool OlderSession::ChangeRate() {
    const uint32_t rate = Session().baudRate;
    S::Specific(S::Format("T2%u", rate));
    if (rate == 9600) {
        S::Specific("T19600");
        return true;
    }
    uint8_t pair[2];
    if (!WandWire::RatePair(rate, pair)) {
        S::Generic("Invalid baud rate specified.\r\n");
        S::RecordError(kErrBaudRate);
        S::Specific("T0");
        return false;
    }
    // The command goes out at the old rate and the port follows after it; the other order would
    // send it at a rate the wand isn't using yet. If the command fails, the port keeps its rate.
    if (!WandWire::SendCommand(kCmdBaudRate, std::string(reinterpret_cast<char*>(pair), 2)) ||
        !SetRate(rate)) {
        S::Specific("T0");
        return false;
    }
    S::Specific(S::Format("T1%u", rate));
    return true;
}

// Works through the mode letters in turn: 'H' resets the hardware, 'S' wakes the wand and tries to
// reach the monitor from there, and 'M' with two more characters selects a dock. If no letter has
// returned success, a last wake decides.
bool OlderSession::Reset(const std::string& modeText) {
    const std::string mode = modeText.empty() ? "H" : modeText;
    S::Specific("M2");
    S::Generic("Resetting wand...");
    S::Generic("Resetting wand");
    // After an 'S' or at the end: a monitor reached through the application.
    auto throughApplication = [](int reply) {
        // 'A' means the monitor already answers, and it gets raw bytes; other replies get the
        // command as a packet. Success needs a fresh wake that answers 'A'.
        if (reply == 'A') {
            const uint8_t raw[2] = {0x01, 0x1F};
            Port()->Write(raw, 2);
        } else {
            WandWire::SendCommand(kCmdResetToMonitor, std::string(1, '\0'));
        }
        Pause(1000);
        if (Wake() != 'A') return false;
        WandWire::MonitorCommand0();
        S::Specific("M1");
        return true;
    };
    for (size_t i = 0; i < mode.size(); ++i) {
        const char letter = mode[i];
        if (letter == 'H') {
            if (Port()) Port()->HardReset();
        } else if (letter == 'M' && i + 2 < mode.size()) {
            const char master = mode[i + 1];
            // The station is a letter here: "MBC" selects master B, station 2, and sends "!BE2"
            // and then "!BR2". An 'M' without two characters after it is ignored.
            const int station = mode[i + 2] - 'A';
            SetDtr(true);
            Pause(100);
            // Set before SetRate, which would drop DTR if the flag were false. At the end both go
            // low and the function returns without a wake, so later letters aren't read.
            Extra().dtrFlag = true;
            SetRate(9600);
            WriteText("!XD0\r");
            Pause(1000);
            WriteText(S::Format("!%cE%u\r", master, static_cast<unsigned>(station)));
            Pause(100);
            ReadUntil(2, 1000, '\0');
            WriteText(S::Format("!%cR%i\r", master, station));
            Pause(500);
            ReadUntil(8, 500, '\0');
            SetDtr(false);
            Pause(100);
            Extra().dtrFlag = false;
            return true;
        } else if (letter == 'S') {
            const int reply = Wake();
            if (reply != 0 && throughApplication(reply)) return true;
        }
    }
    Pause(1000);
    const int reply = Wake();
    if (reply == 'A') {
        WandWire::MonitorCommand0();
        S::Specific("M3");
        S::Specific("M1");
        return true;
    }
    if (reply != 0 && throughApplication(reply)) return true;
    S::Specific("M0");
    return false;
}

bool OlderSession::MonitorVersion() {
    EngineSession& s = Session();
    S::Specific("M4");
    S::Generic("Getting monitor information...\r\n");
    if (Port()) Port()->Flush();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!WriteChar(0x01)) {
            S::Debug("MGETV err 1");
            continue;
        }
        if (!WriteChar(0x0E)) {
            S::Debug("MGETV err 2");
            continue;
        }
        uint8_t answer[3];
        if (ReadByte(answer[0], 250) != kReadOk || ReadByte(answer[1], 250) != kReadOk ||
            ReadByte(answer[2], 250) != kReadOk) {
            continue;
        }
        S::Debug(
            S::Format("HostChecksum: %04X Checksum: %04X", (answer[0] + answer[1] + 0x0F) & 0xFF, answer[2]));
        // High byte first, unlike the packet header: 01 then 11 in hex is version 0x0111. 0 and
        // 0x8000 are refused and cost a try.
        const uint16_t version = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
        if (version == 0 || version == 0x8000) continue;
        s.monitorVersion = version;
        S::Specific(S::Format("M5%04X", version));
        return true;
    }
    S::Generic("Unable to get monitor information from wand.\r\n");
    S::Generic("Please check the connection.\r\n");
    S::RecordError(kErrTransmission);
    return false;
}

bool OlderSession::Install(const std::string& file) {
    std::string text;
    if (!LoadChecked(file, text)) return false;
    if (Wake() != 'A') {
        S::Debug("Wand not in monitor");
        return false;
    }
    Pause(110);
    if (!MonitorVersion()) {
        S::Debug("Mon get vers failed");
        return false;
    }
    // Later monitors take a rate command; 0x0111 and earlier get the fast loader, which ends at
    // 38400.
    if (Session().monitorVersion > 0x0111) {
        if (Wake() != 'A') return false;
        Pause(110);
        uint8_t frame[4] = {0x03, 0x15, 0, 0};
        // RatePair fills the last two frame bytes. The chain stops at the first failure, so the
        // port changes rate, 5 ms later, only after the command has been written.
        const bool rated = WandWire::RatePair(Session().baudRate, frame + 2) &&
                           WandWire::WriteRun(frame, 4, "the rate command") && (Pause(5), SetRate(Session().baudRate));
        S::Debug(rated ? "Monitor_SetBaudRate OK" : "Monitor_SetBaudRate ERR");
        Pause(110);
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            uint8_t answer = 0;
            Port()->WriteByte('S');
            // With echo on, the first byte back is the 'S' itself; it is read here so that it
            // isn't taken for the answer.
            if (Session().echo) ReadByte(answer, 100);
            if (ReadByte(answer, 600) == kReadOk) {
                started = answer == 'A';
                if (!started) S::Debug(S::Format("response=%02X", answer));
            }
        }
        if (!started) return false;
    } else {
        S::Debug("Calling Monitor_SendFastLoadProg");
        FastLoader();
    }
    S::Generic(S::Format("Installing application: \r\n%s\r\n (Press ESC to abort)...", file.c_str()));
    // Back to 9600 because Run wakes the wand next without setting the rate.
    if (!SendProgram(text) || !SetRate(9600)) return false;
    S::Generic("Application Installed\r\n");
    return true;
}

// Reads no echo, unlike WriteChar and WriteBlock, so whatever comes back stays for the next
// ReadUntil.
bool OlderSession::WriteText(const std::string& text) {
    return Port() && Port()->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Stops at the length limit, a failed read or the terminator, which is kept in the result. A
// terminator of zero means none. The timeout starts again with each byte.
std::string OlderSession::ReadUntil(size_t most, int timeoutMs, char terminator) {
    std::string bytes;
    uint8_t byte = 0;
    while (bytes.size() < most && ReadByte(byte, timeoutMs) == kReadOk) {
        bytes += static_cast<char>(byte);
        if (terminator && byte == static_cast<uint8_t>(terminator)) break;
    }
    return bytes;
}

// Master and station count from 0. The two hex digits after the colon are scaled so that 255 is
// 7.88 volts: ":80" is 128 and gives about 3.96.
double OlderSession::Voltage(int master, int station) {
    SetDtr(true);
    WriteText(S::Format("!%cB%d\r", static_cast<char>('A' + master), station));
    const std::string answer = ReadUntil(20, 250, '\r');
    const size_t colon = answer.find(':');
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (colon == std::string::npos || colon + 2 >= answer.size()) return -1 * 7.88 / 255;
    const int high = digit(answer[colon + 1]), low = digit(answer[colon + 2]);
    // A character that is no hex digit makes the value -1: the station counts as present.
    const int value = (high < 0 || low < 0) ? -1 : high * 16 + low;
    return value * 7.88 / 255;
}

int16_t OlderSession::Run(const std::string& line) {
    EngineSession& s = Session();
    s.ResetOptions();
    s.StartSession();
    Parse(line);
    S::PresetErrorFile();
    if (s.dialogOpen) S::CloseDialog();
    if (s.dialogMode != 2 && !S::CreateDialog()) s.dialogMode = 2;
    S::Generic(S::Format("Opening Serial Port %i", s.port));
    bool ok = OpenPort();
    if (!ok) {
        S::Specific("!2");
        S::Generic("Unable to open port.");
    } else {
        if (Port()) Port()->Flush();
        SetRate(9600);
        // The steps sit in a lambda so that a return at a failure still reaches the common
        // reporting and port closing below.
        ok = [&] {
            if (s.reset.on && !Reset(Extra().resetMode)) {
                S::Debug("** FAILED ON RESET TO MON **");
                return false;
            }
            if (s.install.on) {
                S::Generic("Installing application...");
                S::Generic(s.hexFile);
                if (!Opens(s.hexFile)) {
                    S::RecordError(kErrFileNotFound);
                    S::Debug("** FAILED ON FILE EXISTS **");
                    return false;
                }
                S::Specific("A3");
                if (!Install(s.hexFile)) {
                    S::Specific("A0");
                    if (s.errorCode == 0) S::RecordError(kErrTransmission);
                    S::Debug("** FAILED ON SEND APP **");
                    return false;
                }
                S::Specific("A1");
                Pause(1000);
            }
            // With no data command asked for, the work ends here and the wand isn't woken.
            if (!(s.clock.on || s.send.on || s.get.on || s.clear.on || s.identifier.on || s.general.on))
                return true;
            S::Generic("Waking wand...");
            const int reply = Wake();
            if (reply == 0) {
                S::Generic("Not Able to Wake Wand\r\n");
                if (s.errorCode == 0) S::RecordError(kErrTransmission);
                S::Debug("** FAILED ON WAKE RESPONSE **");
                return false;
            }
            // 'A' and 'B' mean there is no application to talk to, so only 'C' and 'D' go on to
            // the packet commands.
            if (reply == 'A' || reply == 'B') {
                S::Generic("Applicaton Not In Wand\r\n");
                S::RecordError(kErrNoApplication);
                S::Debug("** FAILED ON APP IN WAND CHECK **");
                return false;
            }
            if (!ChangeRate()) {
                S::Debug("** FAILED ON SET BAUD RATE ***");
                return false;
            }
            // Cleared so that stop() sees just the errors of the commands below. It is asked
            // between them because the return values of calls such as SetClock and GetData aren't
            // tested here.
            s.errorCode = 0;
            auto stop = [&](int step) {
                if (s.errorCode == 0) return false;
                S::Debug(S::Format("Command %i Error = %u\r\n", step, static_cast<unsigned>(s.errorCode)));
                S::Debug("** FAILED ON COMMAND **");
                return true;
            };
            if (stop(4)) return false;
            if (s.clock.on) WandWire::SetClock();
            if (stop(5)) return false;
            if (s.send.on) {
                S::Specific("D8");
                for (const std::string& file : s.dataFiles) {
                    if (!Opens(file)) {
                        S::RecordError(kErrFileNotFound);
                        return false;
                    }
                    if (!WandWire::SendFile(file, s.send.text)) break;
                    S::Specific("D3");
                }
                S::Specific("D2");
            }
            if (stop(6)) return false;
            if (s.get.on) {
                S::Specific("D7");
                WandWire::GetData(s.get.text);
            }
            if (stop(7)) return false;
            if (s.clear.on) WandWire::ClearData(s.clear.text);
            if (stop(8)) return false;
            if (s.identifier.on) WandWire::SetIdentifier(s.identifier.text);
            if (stop(9)) return false;
            if (s.general.on) WandWire::General(s.general.text);
            Pause(250);
            if (s.errorCode != 0) {
                S::Debug(S::Format("Final, Error = %u\r\n", static_cast<unsigned>(s.errorCode)));
                S::Debug("** FAILED ON gIOError CHECK **");
                return false;
            }
            // The work is done by now, so a failure to close the session doesn't count: the error
            // code is cleared after it.
            WandWire::SendEndOfSession();
            s.errorCode = 0;
            return true;
        }();
        if (ok) {
            s.errorCode = 0;
            S::Generic("Transmission Complete and successful!");
        } else {
            if (s.errorCode == 0) S::RecordError(kErrTransmission);
            S::Generic("Transmission Not Complete .. Unsuccessful\r\n");
            // A failed reset or install may leave the wand in its monitor, so the hardware is
            // reset while the port is still open.
            if ((s.reset.on || s.install.on) && Port()) Port()->HardReset();
        }
        ClosePort();
    }
    if (s.dialogMode == 0)
        S::DialogCommand(kEngineDialogFinished);
    else if (s.dialogMode == 1)
        S::CloseDialog();
    S::FinishErrorFile();
    S::Specific(ok ? "!1" : "!0");
    return ok ? 1 : 0;
}

}  // namespace wand

#endif  // QV_OLDER_BUILD
