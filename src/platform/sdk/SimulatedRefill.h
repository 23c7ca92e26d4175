#pragma once
// New punches for the simulated clocks of a demo, each call: a clock whose
// file line ends in "refill" is filled again with as many punches as the line
// gives once it was emptied and has rested (no request for kRest, so that a
// call in progress or a host loop visiting it round after round never sees
// an endless stream). Their moments go on a minute apart after the last one
// made, also by an earlier run or another simulator of the same folder (kept
// in kMomentFile beside the simulators' files), so that no restart makes a
// moment the demo holds already; a new day starts at 08:00. Lines without
// the word keep their punches as loaded.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "platform/classlib/VbDate.h"

namespace sdk {

class SimulatedRefill {
  public:
    static constexpr const char* kWord = "refill";
    static constexpr const char* kMomentFile = "SimulatedPunches.last";
    static constexpr std::chrono::seconds kRest{3};

    // A clock's setting and state.
    struct Device {
        bool on = false;
        int32_t punches = 0;
        std::optional<std::chrono::steady_clock::time_point> lastRequest;
    };

    // Reads what follows the numbers of a file line: nothing, or the word.
    // False for anything else.
    static bool ReadSetting(std::istream& rest, bool& on);
    // Today from 08:00, a minute apart: the moment of a loaded line's punch
    // `index` when the line does not ask for refills.
    static classlib::OleDate FirstDayMoment(int32_t index);

    // The folder of the simulators' files, where the last moment is kept.
    void KeepMomentsIn(const std::filesystem::path& folder) { momentFile_ = folder / kMomentFile; }
    // The moment of the next new punch, noted as the last one made.
    classlib::OleDate NextMoment();
    // Notes a request to the clock; true when it must be filled again first:
    // it asks for refills, holds no punch and has rested.
    static bool Due(Device& device, bool empty);
    // Notes a request that cannot fill it (a call in progress).
    static void Touch(Device& device);

  private:
    std::filesystem::path momentFile_;
    std::optional<classlib::OleDate> last_;
};

}  // namespace sdk
