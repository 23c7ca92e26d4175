/*
 * Plays a modem at the far end of a FakeSerialLine. Bytes the program writes arrive in Written(),
 * which passes them on as data while online and otherwise gathers them into commands for
 * Execute(). Answers go back through Reply(), while Connect() and Drop() keep the online state and
 * the carrier signal in step. The test plays the telephone side with Ring() and RemoteHangUp().
 */
#include "tests/support/ScriptedModem.h"

#include <cctype>
#include <regex>

#include "platform/classlib/Clock.h"

namespace qv::test {

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

ScriptedModem::ScriptedModem(FakeSerialLine& line) : line_(line) {
    // Both handlers capture `this`, so the modem must stay in place as long as the line can call
    // them.
    line_.OnWrite([this](const std::string& bytes) { Written(bytes); });
    line_.OnLineChange([this](FakeSerialLine::Line l, bool on) { LineChanged(l, on); });
}

std::vector<std::string> ScriptedModem::CommandTexts() const {
    std::vector<std::string> texts;
    for (const auto& c : commands_) texts.push_back(c.text);
    return texts;
}

void ScriptedModem::Written(const std::string& bytes) {
    if (online_) {
        // The escape is "+++" on its own between guard times: one write.
        if (bytes == "+++") {
            commands_.push_back({bytes, classlib::TheClock().SteadyNow()});
            // Only the mode changes: the carrier stays up, and the next bytes are read as
            // commands.
            online_ = false;
            Reply(answer_);
        } else if (onData_) {
            onData_(bytes);
        }
        return;
    }
    // Recorded but not answered, and kept out of pending_, where it would spoil the start of the
    // next command.
    if (bytes == "+++") {
        commands_.push_back({bytes, classlib::TheClock().SteadyNow()});
        return;
    }
    for (char c : bytes) {
        if (c != '\r') {
            pending_ += c;
            continue;
        }
        std::string command;
        command.swap(pending_);
        // The echo goes out before the command runs, so "ATE0" is itself still echoed.
        if (echo_ && !silent_) line_.Push(command + "\r");
        Execute(command);
    }
}

void ScriptedModem::Execute(const std::string& command) {
    commands_.push_back({command, classlib::TheClock().SteadyNow()});
    const std::string upper = Upper(command);
    if (!upper.starts_with("AT")) return;

    // Settings the session code relies on; everything else is only answered.
    std::smatch m;
    if (std::regex_search(upper, m, std::regex("E([01])"))) echo_ = m[1] == "1";
    if (std::regex_search(upper, m, std::regex("S0=(\\d+)"))) autoAnswer_ = std::stoi(m[1]);
    // Comes after the E and S0 settings, so a reset overrides them within the same command.
    if (upper.starts_with("ATZ")) {
        echo_ = true;
        autoAnswer_ = 0;
    }
    // Cut from the command as typed, after the 6 characters of "AT&Z0=", so the number keeps its
    // case.
    if (upper.starts_with("AT&Z0=")) storedNumber_ = command.substr(6);
    if (upper.starts_with("AT&W")) profileWritten_ = true;

    if (upper.starts_with("ATH")) {
        Drop();
        Reply(answer_);
    } else if (upper.starts_with("ATD")) {
        // A dial nobody answers gives no result text and leaves the modem offline.
        if (dialUnanswered_) {
        } else if (dialConnects_) {
            Connect(rate_);
        } else {
            Reply("NO CARRIER");
        }
    } else if (upper.starts_with("ATA")) {
        Connect(rate_);
    } else {
        Reply(answer_);
    }
}

void ScriptedModem::Reply(const std::string& text) {
    // Silence suppresses only the text; the state changes of the commands still happen.
    if (!silent_) line_.Push("\r\n" + text + "\r\n");
}

void ScriptedModem::Connect(int rate) {
    online_ = true;
    line_.SetCarrier(true);
    Reply("CONNECT " + std::to_string(rate));
}

// Sends no text; callers add what fits. A forced carrier stays up.
void ScriptedModem::Drop() {
    online_ = false;
    if (!forceCarrier_) line_.SetCarrier(false);
}

void ScriptedModem::ForceCarrier(bool on) {
    forceCarrier_ = on;
    line_.SetCarrier(on || online_);
}

void ScriptedModem::Ring(int times, int rate) {
    for (int i = 1; i <= times && !online_; ++i) {
        Reply("RING");
        // With S0=2, Ring(5, rate) sends RING twice, connects, and the loop ends because the modem
        // is online. With S0=0 it only rings.
        if (autoAnswer_ > 0 && i == autoAnswer_) Connect(rate);
    }
}

void ScriptedModem::RemoteHangUp() {
    // The carrier is tested too, because after "+++" the call still stands although online_ is
    // false.
    if (!online_ && !line_.Carrier()) return;
    Drop();
    Reply("NO CARRIER");
}

void ScriptedModem::LineChanged(FakeSerialLine::Line line, bool on) {
    if (line == FakeSerialLine::Line::Dtr && !on && !ignoreDtr_) Drop();
}

}  // namespace qv::test
