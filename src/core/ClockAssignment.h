#pragma once
// One clock's rules from "ClockAssignments.txt": a line
// ClockName=key:value:key:value...
#include <cstdint>
#include <string>

namespace qv {

class ClockAssignment {
  public:
    bool UseVerifyType() const { return useVerifyType_; }
    int32_t VerifyType() const { return verifyType_; }
    bool UseScheduleLockouts() const { return useScheduleLockouts_; }
    bool DebugLog() const { return debugLog_; }
    const std::string& ClockName() const { return clockName_; }
    const std::string& Department() const { return department_; }
    const std::string& Job() const { return job_; }
    bool SetTime() const { return setTime_; }
    // Hours.
    double TimeOffset() const { return timeOffset_; }
    bool IncludeSeconds() const { return includeSeconds_; }
    bool DisableTemplateManagement() const { return disableTemplateManagement_; }

    // The given text unless it is empty, else the assignment's own.
    std::string GetEffectiveDepartment(const std::string& department) const;
    std::string GetEffectiveJob(const std::string& job) const;
    // The work code as department (job) when the work-code mode says so, else empty.
    std::string DepartmentWorkCode(const std::string& workCode) const;
    std::string JobWorkCode(const std::string& workCode) const;
    // The punch type for a clock's punch state, by the punch-type mode.
    std::string GetEffectivePunchType(const std::string& punchState) const;

    // Reads one line into this assignment; its keys overwrite earlier values.
    // True when the line held at least one known key. A "debuglog" value that
    // is neither a truth word nor a number raises RuntimeError 13 and leaves
    // the assignment unchanged.
    bool TryParse(const std::string& line);

  private:
    bool Apply(const std::string& key, const std::string& value);

    std::string clockName_;
    std::string department_;
    std::string job_;
    std::string workCodeMode_;
    bool setTime_ = false;
    double timeOffset_ = 0;
    int punchTypeMode_ = 0;
    bool includeSeconds_ = false;
    bool disableTemplateManagement_ = false;
    bool debugLog_ = false;
    bool useScheduleLockouts_ = false;
    bool useVerifyType_ = false;
    int32_t verifyType_ = 0;
};

}  // namespace qv
