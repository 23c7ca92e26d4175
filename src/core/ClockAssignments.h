#pragma once
// The per-clock rules of "ClockAssignments.txt" in the working folder, keyed
// by clock name (case ignored, blanks kept). One process-wide set, loaded at
// its first use; a clock without an assignment gets false, 0 or empty text.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/ClockAssignment.h"

namespace qv {

class ClockAssignments {
  public:
    static constexpr const char* kFileName = "ClockAssignments.txt";
    // The pseudo clock whose "debuglog" key switches the debug logs.
    static constexpr const char* kDebugClock = "debug";

    // Loads the file of the given folder. Lines that cannot be read are
    // dropped; a file that is there but cannot be opened fails.
    explicit ClockAssignments(const std::string& folder);

    // The process-wide set, loaded from the working folder at first use.
    static ClockAssignments& Instance();
    // Drops the process-wide set, so the next use reads the file again.
    static void Reset();

    std::string GetDepartmentFromWorkCode(const std::string& clockName, const std::string& workCode) const;
    std::string GetJobFromWorkCode(const std::string& clockName, const std::string& workCode) const;
    bool SetTime(const std::string& clockName) const;
    double GetTimeOffset(const std::string& clockName) const;
    bool UseScheduleLockouts(const std::string& clockName) const;
    bool IncludeSeconds(const std::string& clockName) const;
    // The "debuglog" switch of the clock named "debug".
    bool DebugLogging() const;
    bool DisableTemplateManagement(const std::string& clockName) const;
    int32_t GetVerifyType(const std::string& clockName) const;
    bool UseVerifyType(const std::string& clockName) const;

    // The clock's assignment, or nullptr.
    const ClockAssignment* Find(const std::string& clockName) const;

  private:
    struct NameLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    std::map<std::string, ClockAssignment, NameLess> assignments_;
};

}  // namespace qv
