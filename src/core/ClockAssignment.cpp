/*
 * Turns a line of clock rules into fields and answers punch and work-code questions from them.
 * TryParse splits the line into a name and key:value pairs and passes each pair to Apply, which
 * sets the matching field. The modes stored there later decide what the work-code and punch-type
 * methods return. Parsing more lines into the same object adds to its rules.
 */
#include "core/ClockAssignment.h"

#include <vector>

#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"

namespace qv {

using classlib::Strings;

namespace {

bool IsOneOf(const std::string& key, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (key == name) return true;
    }
    return false;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::string ClockAssignment::GetEffectiveDepartment(const std::string& department) const {
    return department.empty() ? department_ : department;
}

std::string ClockAssignment::GetEffectiveJob(const std::string& job) const {
    return job.empty() ? job_ : job;
}

// Apply stores the mode in lower case, so "Dept" in the file matches here. In this mode an empty
// work code yields the assignment's own department.
std::string ClockAssignment::DepartmentWorkCode(const std::string& workCode) const {
    if (workCodeMode_ == "dept" || workCodeMode_ == "department") return GetEffectiveDepartment(workCode);
    return "";
}

std::string ClockAssignment::JobWorkCode(const std::string& workCode) const {
    if (workCodeMode_ == "job") return GetEffectiveJob(workCode);
    return "";
}

// The row is the punch-type mode, which Apply keeps within 0 to 2, and the column is the punch
// state. State "1" gives "5" in mode 1 and "4" in mode 2. A state outside the table gives "0" in
// mode 0 and empty text otherwise.
std::string ClockAssignment::GetEffectivePunchType(const std::string& punchState) const {
    static const char* const kByMode[3][4] = {
        {"0", "0", "0", "0"}, {"1", "5", "6", "2"}, {"0", "4", "6", "2"}};
    static const char* const kStates[4] = {"0", "1", "2", "3"};
    for (int state = 0; state < 4; ++state) {
        if (punchState == kStates[state]) return kByMode[punchTypeMode_][state];
    }
    return punchTypeMode_ == 0 ? "0" : "";
}

bool ClockAssignment::TryParse(const std::string& line) {
    const std::vector<std::string> parts = classlib::Strings::Split(line, '=');
    // The name is taken untrimmed, and anything after a second '=' is ignored.
    if (parts.size() < 2 || parts[0].empty()) return false;

    // Applied to a copy, so a line that fails changes nothing.
    ClockAssignment parsed = *this;
    parsed.clockName_ = parts[0];
    const std::vector<std::string> tokens = classlib::Strings::Split(parts[1], ':');
    bool found = false;
    // Steps by pairs, so a last key without a value is skipped: "dept:7:job" sets only the
    // department. An unknown key still uses up its value.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        if (parsed.Apply(Strings::LCase(Strings::Trim(tokens[i])), Strings::Trim(tokens[i + 1])))
            found = true;
    }
    if (found) *this = std::move(parsed);
    return found;
}

bool ClockAssignment::Apply(const std::string& key, const std::string& value) {
    const std::string lower = Strings::LCase(value);
    if (key == "dept") {
        department_ = value;
    } else if (key == "job") {
        job_ = value;
    } else if (key == "workcode") {
        workCodeMode_ = lower;
    } else if (IsOneOf(key, {"timeoffset", "time", "offset"})) {
        // The key alone switches this on: "offset:abc" gives an offset of 0 with SetTime true.
        setTime_ = true;
        timeOffset_ = classlib::Val(value);
    } else if (IsOneOf(key, {"usepunchtype", "punchtype"})) {
        if (IsOneOf(lower, {"in/out,switch", "ios", "inoutswitch", "inout_switch"})) {
            punchTypeMode_ = 2;
        } else if (IsOneOf(lower, {"in/out", "inout", "io", "-1", "true"})) {
            punchTypeMode_ = 1;
        } else {
            // Any other value selects mode 0, also undoing a mode set by an earlier line.
            punchTypeMode_ = 0;
        }
    } else if (key == "precision") {
        // This only switches on; a later "precision:minutes" leaves it set.
        if (Contains(value, "second")) includeSeconds_ = true;
    } else if (IsOneOf(key, {"disabletemplatemanagement", "disabletemplate", "disabletemplates"})) {
        disableTemplateManagement_ = Globals::ParseBoolean(lower);
    } else if (IsOneOf(key, {"template", "templates"})) {
        if (Contains(value, "disable")) disableTemplateManagement_ = true;
    } else if (key == "debuglog") {
        debugLog_ = classlib::CBool(value);
    } else if (IsOneOf(key, {"schedulelockout", "lockout", "schedule", "schedules"})) {
        useScheduleLockouts_ = Globals::ParseBoolean(lower);
    } else if (key == "verifytype") {
        verifyType_ = Globals::ToLongOrZero(value, true);
        // Lets a caller tell an explicit verify type of 0 from no key at all.
        useVerifyType_ = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace qv
