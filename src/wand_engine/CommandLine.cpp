/*
 * Turns an engine command line into the options of the session. Parse clears the earlier options,
 * splits the line into upper-case tokens and hands each one to ParseOption or ParseFileName, which
 * write into the session as they go. Rules that involve several options are checked after the last
 * token, because options may come in any order. The first error ends the parse and is shown
 * through Fail, so the session then holds whatever was set before it.
 */
#include "wand_engine/CommandLine.h"

#include <cctype>
#include <fstream>

#include "platform/classlib/Strings.h"
#include "wand_engine/EngineFiles.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

using S = StatusOutput;

namespace {

// Returns false in every case, so a caller can report and leave in one statement. A code of 0
// shows and traces the message without recording an error.
bool Fail(const std::string& message, const char* trace, int32_t code) {
    S::Generic(message);
    S::Trace(1, trace);
    if (code) S::RecordError(code);
    return false;
}

// Digits at the start of a text as a number; false when there are none.
bool LeadingNumber(const std::string& text, size_t from, unsigned long& value, size_t* end = nullptr) {
    size_t i = from;
    value = 0;
    // The limit is tested before each digit, so the value ends at 999999999 at most and fits 32
    // bits. Any further digits stay unread, and end points at the first of them.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 100000000) {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        ++i;
    }
    if (end) *end = i;
    return i > from;
}

// Tests that the file can be opened for reading; the stream closes again at once.
bool Opens(const std::string& name) {
    return std::ifstream(EngineFiles::Resolve(name)).good();
}

// The digit is the port and the letter after it the protocol: 2M is COM2 with Master_Mini, 1X3 is
// Mux_Panel on COM1 with COM3 as its second port, and a leading U is USB without a port. Without a
// known letter the protocol stays as it was.
bool ParsePort(EngineSession& s, const std::string& value) {
    if (!value.empty() && value[0] == 'U') {
        s.protocol = WandProtocol::USB;
        S::Generic("Interface: USB - Protocol: USB\r\n");
        return true;
    }
    // A value without digits leaves port at 0, so the range test below refuses it along with 0
    // itself and 12.
    unsigned long port = 0;
    LeadingNumber(value, 0, port);
    if (port == 0 || port > 9) {
        return Fail("Command Line Error: '-P', Invalid COM port.\r\n", "EN130.E40", kErrChannel);
    }
    s.port = static_cast<uint8_t>(port);
    S::Generic(S::Format("Interface: COM%u - ", static_cast<unsigned>(port)));
    const char kind = value.size() > 1 ? value[1] : '\0';
    if (kind == 'X') {
        unsigned long second = 0;
        LeadingNumber(value, 2, second);
        // The second port must differ from the first, so 1X1 is refused just like 1X and 1X0.
        if (second == 0 || second > 9 || second == port) {
            return Fail("Command Line Error: '-P', Invalid COM port.\r\n", "EN130.E45", kErrChannel);
        }
        s.secondPort = static_cast<uint8_t>(second);
        s.protocol = WandProtocol::Mux_Panel;
        S::Generic("Protocol: Mux_Panel\r\n");
    } else if (kind == 'M') {
        s.protocol = WandProtocol::Master_Mini;
        S::Generic("Protocol: Master_Mini\r\n");
    } else if (kind == 'D') {
        s.protocol = WandProtocol::Daisy_Chain;
        S::Generic("Protocol: Daisy_Chain\r\n");
    }
    if (s.protocol == WandProtocol::Standard) S::Generic("Protocol: Standard\r\n");
    return true;
}

// Expects at least two characters, which Parse makes sure of. The value starts after a colon if
// there is one, else right after the letter: -P2M and -P:2M both give 2M.
bool ParseOption(EngineSession& s, const std::string& token) {
    const char letter = token[1];
    const size_t colon = token.find(':');
    const std::string value = colon != std::string::npos ? token.substr(colon + 1) : token.substr(2);
    unsigned long number = 0;
    switch (letter) {
        case 'B':
            // Without digits the option is accepted and the rate stays as it was.
            if (LeadingNumber(value, 0, number)) {
                if (number != 9600 && number != 19200 && number != 38400 && number != 57600 &&
                    number != 115200) {
                    return Fail("Command Line Error: Invalid baud rate specified.\r\n", "EN130.E20",
                                kErrBaudRate);
                }
                s.baudRate = static_cast<uint32_t>(number);
            }
            return true;
        case 'D':
            s.get = {true, value};
            return true;
        case 'G':
            s.general = {true, value};
            return true;
        case 'I':
            // Installing a program also turns on the reset and the clock, so -I needs neither -M
            // nor -T beside it. As with -T, a value starting with G selects GMT.
            s.install.on = true;
            s.reset.on = true;
            s.clock.on = true;
            if (!value.empty() && value[0] == 'G') s.gmt = true;
            return true;
        case 'J':
            s.chainInitialised = false;
            s.lineHasJ = true;
            return true;
        case 'M':
            s.reset = {true, value};
            return true;
        // With a dot the first number is the master and the second the station: 0.3 gives master
        // 0, station 3. A single number such as 5 sets the station and leaves the master alone.
        case 'N': {
            size_t end = 0;
            LeadingNumber(value, 0, number, &end);
            if (end < value.size() && value[end] == '.') {
                s.master = static_cast<uint8_t>(number);
                LeadingNumber(value, end + 1, number);
            }
            s.station = static_cast<uint8_t>(number);
            S::Generic(S::Format("Device/Master: %u  Station/Mini: %u\r\n", s.master, s.station));
            s.lineHasN = true;
            return true;
        }
        case 'O':
            s.outputFile = value;
            return true;
        case 'P':
            return ParsePort(s, value);
        case 'S':
            s.send = {true, value};
            return true;
        case 'T':
            s.clock.on = true;
            if (!value.empty() && value[0] == 'G') s.gmt = true;
            return true;
        case 'V':
            s.dialogMode = value == "I" ? 0 : 1;
            return true;
        case 'W':
            s.identifier = {true, value};
            return true;
        case 'X':
            if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))) {
                return Fail("Command Line Error: '-X', Invalid option parameter\r\n", "EN130.E60",
                            kErrInvalidOption);
            }
            // One digit counts, so -X25 gives level 2. Parse reads the level again for each token,
            // so the tokens after this one are already traced by it.
            s.traceLevel = static_cast<uint8_t>(value[0] - '0');
            return true;
        case 'Z':
            s.clear = {true, value};
            return true;
        default:
            return Fail(S::Format("Command Line Error:  '-%c' is invalid option.\r\n", letter), "EN130.E70",
                        kErrInvalidOption);
    }
}

// Names arrive in upper case, so .HEX matches however it was typed. Such a name is the program
// file, of which there may be one; the others are data files, at most ten, kept in the order
// given.
bool ParseFileName(EngineSession& s, const std::string& token) {
    if (token.find(".HEX") != std::string::npos) {
        if (s.hasHexFile)
            return Fail("Command Line Error: Only one HEX file allowed.\r\n", "EN130.E80", kErrFileNotFound);
        if (!Opens(token)) {
            return Fail(S::Format("Command Line Error: %s, File Not Found.\r\n", token.c_str()), "EN130.E90",
                        kErrFileNotFound);
        }
        s.hexFile = token;
        s.hasHexFile = true;
        return true;
    }
    if (s.dataFiles.size() >= 10)
        return Fail("Command Line Error:  Too many data files.\r\n", "EN130.E110", 0);
    if (!Opens(token)) {
        return Fail(S::Format("Command Line Error: %s, File Not Found.\r\n", token.c_str()), "EN130.E100",
                    kErrFileNotFound);
    }
    s.dataFiles.push_back(token);
    return true;
}

}  // namespace

// Quotes group a name with spaces only when they open the token: -I "WAND 1.hex" gives -I and WAND
// 1.HEX. Elsewhere a quote is an ordinary character. A quote that is never closed takes the rest
// of the line.
std::vector<std::string> CommandLine::Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string token;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            const size_t end = close == std::string::npos ? line.size() : close;
            token = line.substr(i + 1, end - i - 1);
            i = close == std::string::npos ? line.size() : close + 1;
            // An empty quoted token is neither counted nor fetched.
            if (token.empty()) continue;
        } else {
            const size_t end = line.find(' ', i);
            token = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? line.size() : end;
        }
        tokens.push_back(classlib::Strings::UCase(token));
    }
    return tokens;
}

bool CommandLine::Parse(const std::string& line) {
    EngineSession& s = Session();
    s.ResetOptions();
    const std::vector<std::string> tokens = Tokens(line);
    if (s.traceLevel >= 2) S::Debug(S::Format("NumTokens: %u\r\n", static_cast<unsigned>(tokens.size())));
    for (size_t n = 0; n < tokens.size(); ++n) {
        const std::string& token = tokens[n];
        if (s.traceLevel >= 2) {
            S::Debug(S::Format("GetToken: %u: [%.*s]\r\n", static_cast<unsigned>(n + 1), 300, token.c_str()));
        }
        if (token.size() > kLongestToken) {
            return Fail("Command Line Error: Token too long.\r\n", "EN110.E10", kErrInvalidOption);
        }
        // A lone - or / is too short to be an option and is looked up as a file name.
        const bool option = token.size() >= 2 && (token[0] == '-' || token[0] == '/');
        if (!(option ? ParseOption(s, token) : ParseFileName(s, token))) return false;
    }
    // Has to come before the check on data files below: with -I the data files are sent along, so
    // -I PROG.HEX DATA.TXT passes without -S.
    if (s.install.on && !s.dataFiles.empty()) s.send.on = true;
    if (s.hasHexFile && !s.install.on) {
        return Fail("Command Line Error:  HEX file specified without '-i'.\r\n", "EN130.E120",
                    kErrInvalidOption);
    }
    if (s.install.on && !s.hasHexFile) {
        return Fail("Command Line Error:  '-i' specified without a HEX file.\r\n", "EN130.E130",
                    kErrInvalidOption);
    }
    if (!s.dataFiles.empty() && !s.send.on) {
        return Fail("Command Line Error:  Data files specified without '-s'.\r\n", "EN130.E140",
                    kErrInvalidOption);
    }
    // Checked at the end because -J and -N may stand before the -P that sets the protocol, as in
    // -J -P2D.
    if (s.protocol == WandProtocol::Standard && s.lineHasJ) {
        return Fail("Command Line Error:  '-j' specified while using Standard Protocol.\r\n", "EN130.E150",
                    kErrInvalidOption);
    }
    if (s.protocol == WandProtocol::Standard && s.lineHasN) {
        return Fail("Command Line Error:  '-n' specified while using Standard Protocol.\r\n", "EN130.E160",
                    kErrInvalidOption);
    }
    return true;
}

}  // namespace wand
