/*
 * Plays the docks and their wands from whatever loop calls Serve: a turn ticks the wands, takes
 * command lines from the panel if there is one, then reads the main line once. DTR and the current
 * selection decide whether main-line bytes are command text or input for one wand. Command lines
 * from either source end in OnCommand, which records them, answers them and keeps the selection
 * that later turns route by.
 */
#include "tests/support/SimulatedDocks.h"

#include <sys/ioctl.h>

#include <cstdio>

#include "platform/serial/SerialPort.h"
#include "tests/support/PseudoTerminal.h"

namespace qv::test {

SimulatedDocks::SimulatedDocks(PseudoTerminal& line, std::vector<Master> masters, PseudoTerminal* panel)
    : line_(line), panel_(panel) {
    for (Master& m : masters) {
        Docked docked;
        docked.version = m.version;
        for (auto& options : m.stations) {
            // A wand writes straight to the shared line, selected or not. The callback holds this,
            // so the object must stay at its address while its wands live.
            docked.wands.push_back(std::make_unique<SimulatedWand>(
                options, [this](const std::string& bytes) { line_.Write(bytes); }));
        }
        masters_.push_back(std::move(docked));
    }
    if (!panel_) {
        // The observer is told of changes by path, so changes on other ports are filtered out
        // here. With a panel it is not installed and dtr_ stays false.
        serial::SerialPort::SetModemLineObserver([this](const std::string& path, int line, bool on) {
            if (path == line_.SlavePath() && line == TIOCM_DTR) dtr_ = on;
        });
    }
}

SimulatedDocks::~SimulatedDocks() {
    // The observer holds this and must not outlive the object.
    if (!panel_) serial::SerialPort::SetModemLineObserver(nullptr);
}

std::vector<int> SimulatedDocks::Selections(size_t master) const {
    std::vector<int> stations;
    for (auto [m, s] : selections_) {
        if (m == static_cast<int>(master)) stations.push_back(s);
    }
    return stations;
}

bool SimulatedDocks::Serve() {
    bool moved = false;
    for (Docked& m : masters_) {
        // Tick stands before the || so that the remaining wands still get their turn after one has
        // moved.
        for (auto& wand : m.wands) moved = wand->Tick() || moved;
    }
    if (panel_) {
        const std::string bytes = panel_->ReadAvailable();
        for (char c : bytes) {
            // A partial command stays here until a later turn brings its carriage return, which is
            // kept as part of the command.
            panelIn_ += c;
            if (c == '\r') {
                OnCommand(panelIn_, *panel_);
                panelIn_.clear();
            }
        }
        moved = moved || !bytes.empty();
    }
    const std::string bytes = line_.ReadAvailable();
    if (bytes.empty()) return moved;
    // With DTR set the bytes are command text; otherwise they go to the selected wand, or are
    // dropped when no present station is selected.
    if (!panel_ && dtr_) {
        for (char c : bytes) {
            if (c == '\0') continue;
            commandIn_ += c;
            if (c == '\r') {
                OnCommand(commandIn_, line_);
                commandIn_.clear();
            }
        }
    } else if (selectedMaster_ >= 0 && selectedStation_ >= 0 &&
               static_cast<size_t>(selectedStation_) < masters_[selectedMaster_].wands.size()) {
        masters_[selectedMaster_].wands[selectedStation_]->Feed(bytes);
    }
    return true;
}

void SimulatedDocks::OnCommand(const std::string& command, PseudoTerminal& answerOn) {
    commands_.push_back(command);
    if (command == "!XD0\r") {
        // Until the next 'E' command, wand bytes are dropped. This command gets no answer.
        selectedMaster_ = selectedStation_ = -1;
        return;
    }
    if (command == "!XD\r") {
        std::string rollCall;
        for (size_t m = 0; m < masters_.size(); ++m)
            rollCall += std::string(1, static_cast<char>('A' + m)) + "\r";
        answerOn.Write(rollCall_.empty() ? rollCall : rollCall_);
        return;
    }
    // The shortest command is "!AV\r", four characters; its station reads as 0.
    if (command.size() < 4 || command[0] != '!') return;
    const int master = command[1] - 'A';
    const char verb = command[2];
    const int station = std::atoi(command.c_str() + 3);
    const bool known = master >= 0 && static_cast<size_t>(master) < masters_.size();
    if (!known) {
        if (panel_ && verb == 'V') answerOn.Write("?\r");
        return;
    }
    Docked& docked = masters_[master];
    switch (verb) {
        case 'E':
            // Recorded and selected even if the station holds no wand; Serve checks the range.
            // "!BE2\r" gives master 1, station 2.
            selections_.emplace_back(master, station);
            selectedMaster_ = master;
            selectedStation_ = station;
            answerOn.Write(panel_ ? (panelAnswer_.empty() ? command : panelAnswer_) : "OK\r");
            return;
        case 'B': {
            // A station with a wand measures low, an empty one in the band.
            char answer[16];
            // With one wand docked, "!AB0\r" is answered "B0:10\r" and "!AB1\r" is answered
            // "B1:40\r".
            std::snprintf(answer, sizeof answer, "B%d:%02X\r", station,
                          static_cast<size_t>(station) < docked.wands.size() ? 0x10 : 0x40);
            answerOn.Write(answer);
            return;
        }
        case 'R':
            if (static_cast<size_t>(station) < docked.wands.size()) docked.wands[station]->ResetToMonitor();
            answerOn.Write("OK\r");
            return;
        case 'V':
            answerOn.Write("V" + docked.version + "\r");
            return;
        default:
            return;
    }
}

}  // namespace qv::test
