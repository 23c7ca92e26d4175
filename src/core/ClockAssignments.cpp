/*
 * Loads the rules file into a map of assignments and answers each question by looking up the
 * clock. The constructor strips comments and blanks, then lets ClockAssignment parse what is left.
 * The lookup methods go through Find and fall back to a neutral value for an unlisted clock.
 * Instance builds the shared set when there is none, and Reset discards it.
 */
#include "core/ClockAssignments.h"

#include <algorithm>

#include "core/MyStatic.h"
#include "core/SettingsFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"

namespace qv {

using classlib::Strings;

namespace {

// Returns the pointer by reference so that Instance can fill it and Reset can empty it. The local
// static is built at the first call.
std::unique_ptr<ClockAssignments>& TheAssignments() {
    static std::unique_ptr<ClockAssignments> instance;
    return instance;
}

}  // namespace

// Makes "Front" and "FRONT" one key, while "Front " with its blank stays another.
bool ClockAssignments::NameLess::operator()(const std::string& a, const std::string& b) const {
    return Strings::LCase(a) < Strings::LCase(b);
}

ClockAssignments::ClockAssignments(const std::string& folder) {
    for (const std::string& raw : SettingsFile::ReadLines(folder, kFileName)) {
        const std::string trimmed = Strings::Trim(raw);
        // Without a ';' find gives npos and substr keeps the whole line. The second trim removes
        // blanks left before a comment: "Low=dept:4 ; note" becomes "Low=dept:4".
        const std::string line = Strings::Trim(trimmed.substr(0, trimmed.find(';')));
        if (line.empty()) continue;
        // The try sits inside the loop so a bad value costs one line; an error from ReadLines
        // still leaves the constructor.
        try {
            ClockAssignment assignment;
            // A clock whose lines hold no known key is never listed, so Find gives nullptr for it.
            if (!assignment.TryParse(line)) continue;
            auto listed = assignments_.find(assignment.ClockName());
            if (listed == assignments_.end()) {
                assignments_.emplace(assignment.ClockName(), std::move(assignment));
            } else {
                listed->second.TryParse(line);  // later lines add to the clock's rules
            }
        } catch (const classlib::Exception&) {
            // A bad "debuglog" value drops the line.
        }
    }
}

// The reference ends with the next Reset, as do pointers that Find returned from this set.
ClockAssignments& ClockAssignments::Instance() {
    auto& instance = TheAssignments();
    if (!instance) instance = std::make_unique<ClockAssignments>(MyStatic::GetWorkingDirectory());
    return *instance;
}

void ClockAssignments::Reset() {
    TheAssignments().reset();
}

const ClockAssignment* ClockAssignments::Find(const std::string& clockName) const {
    auto it = assignments_.find(clockName);
    return it == assignments_.end() ? nullptr : &it->second;
}

std::string ClockAssignments::GetDepartmentFromWorkCode(const std::string& clockName,
                                                        const std::string& workCode) const {
    const ClockAssignment* a = Find(clockName);
    // The inner call gives the work code or empty text, and empty text falls back to the fixed
    // department. With dept:12, code "77" gives "77" in department mode and "12" without a mode.
    return a ? a->GetEffectiveDepartment(a->DepartmentWorkCode(workCode)) : "";
}

std::string ClockAssignments::GetJobFromWorkCode(const std::string& clockName,
                                                 const std::string& workCode) const {
    const ClockAssignment* a = Find(clockName);
    return a ? a->GetEffectiveJob(a->JobWorkCode(workCode)) : "";
}

bool ClockAssignments::SetTime(const std::string& clockName) const {
    const ClockAssignment* a = Find(clockName);
    return a && a->SetTime();
}

double ClockAssignments::GetTimeOffset(const std::string& clockName) const {
    const ClockAssignment* a = Find(clockName);
    // An offset of 0 can also mean an unlisted clock or no offset key; SetTime tells these apart
    // from a set offset.
    return a ? a->TimeOffset() : 0;
}

bool ClockAssignments::UseScheduleLockouts(const std::string& clockName) const {
    const ClockAssignment* a = Find(clockName);
    return a && a->UseScheduleLockouts();
}

bool ClockAssignments::IncludeSeconds(const std::string& clockName) const {
    const ClockAssignment* a = Find(clockName);
    return a && a->IncludeSeconds();
}

bool ClockAssignments::DebugLogging() const {
    // The map ignores case, so a line for "DEBUG" is found too.
    const ClockAssignment* a = Find(kDebugClock);
    return a && a->DebugLog();
}

bool ClockAssignments::DisableTemplateManagement(const std::string& clockName) const {
    const ClockAssignment* a = Find(clockName);
    return a && a->DisableTemplateManagement();
}

int32_t ClockAssignments::GetVerifyType(const std::string& clockName) const {
    const ClockAssignment* a = Find(clockName);
    // 0 is also a value the file can set, so UseVerifyType must be asked to know whether it
    // counts.
    return a ? a->VerifyType() : 0;
}

bool ClockAssignments::UseVerifyType(const std::string& clockName) const {
    const ClockAssignment* a = Find(clockName);
    return a && a->UseVerifyType();
}

}  // namespace qv
