#pragma once
// Master docks with mini docks (stations), each holding a SimulatedWand, on
// the master side of a pseudo-terminal: the docks take ASCII command lines
// only while the port's DTR is set (seen through the serial layer); with
// DTR clear the line reaches the selected wand. With a panel line the same
// masters sit behind a mux panel on a second pseudo-terminal, which repeats
// every selection it carries out; DTR is then not used.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/SimulatedWand.h"

namespace qv::test {

class PseudoTerminal;

class SimulatedDocks {
  public:
    struct Master {
        // One wand per present station, from station 0.
        std::vector<SimulatedWand::Options> stations;
        std::string version = "1.05";
    };

    SimulatedDocks(PseudoTerminal& line, std::vector<Master> masters, PseudoTerminal* panel = nullptr);
    ~SimulatedDocks();

    SimulatedWand& Wand(size_t master, size_t station) { return *masters_[master].wands[station]; }
    // The panel answers selections with this instead of repeating them.
    void SetPanelAnswer(std::string answer) { panelAnswer_ = std::move(answer); }
    // The roll call's answer in place of one line per master.
    void SetRollCall(std::string answer) { rollCall_ = std::move(answer); }

    bool Serve();

    // --- what happened ---
    // The stations of every selection ("!<m>E<n>") of a master, in order.
    std::vector<int> Selections(size_t master) const;
    bool Dtr() const { return dtr_; }
    const std::vector<std::string>& Commands() const { return commands_; }

  private:
    struct Docked {
        std::vector<std::unique_ptr<SimulatedWand>> wands;
        std::string version;
    };

    void OnCommand(const std::string& command, PseudoTerminal& answerOn);

    PseudoTerminal& line_;
    PseudoTerminal* panel_;
    std::vector<Docked> masters_;
    std::string panelAnswer_, rollCall_;
    std::string commandIn_, panelIn_;
    bool dtr_ = false;
    int selectedMaster_ = -1, selectedStation_ = -1;
    std::vector<std::string> commands_;
    std::vector<std::pair<int, int>> selections_;
};

}  // namespace qv::test
