/*
 * Turns the trace codes collected during an engine call into a readable cause. Add gathers the
 * texts in order, Meaning looks one code up in two tables, and Cause picks the first error that
 * explains the failure and appends the error codes. The codes accumulate until Clear, so an
 * outcome reused for another call must be cleared first.
 */
#include "wand/EngineOutcome.h"

#include <algorithm>
#include <string_view>

namespace qv {

namespace {

// The engine's error codes: a family letter pair, the step's number, ".E"
// and the place of the failure. Exact codes first, then whole steps.
struct Entry {
    // A whole code in kExact, but a prefix in kSteps.
    const char* code;
    const char* meaning;
};

// A read or write of the port: named only when no step says more.
constexpr const char* kPortFailure = "the serial port failed";

constexpr Entry kExact[] = {
    {"EN320.E10", "the engine refused the command line"},
    {"EN320.E40", "the port could not be opened"},
    {"EN190.E120", "the download stations did not answer on the port"},
    {"SE140.E10", "the port could not be opened"},
    {"SE140.E20", "the port did not take its settings"},
    {"EN130.E40", "no wand answered the wake"},
    {"EN130.E50", "the wand has no program running"},
    {"EN130.E60", "the wand did not change its rate"},
    {"EN130.E80", "the wand did not end the session"},
    {"EN140.E30", "stopped by the user"},
    {"EC430.E10", "the line could not reset the wand"},
    {"EC430.E20", "no wand answered before the reset"},
    {"EC430.E40", "no wand answered after the reset"},
    {"EC430.E50", "the wand's program kept running after the reset: it did not go back to its monitor"},
    {"EC480.E10", "stopped by the user"},
    {"EC480.E40", "stopped by the user"},
    {"EC480.E50", "the wand's check sum of the program differs from the file's"},
    {"EC480.E60", "the wand did not accept a program record"},
    {"EC510.E12", "the wand's program answered in place of its monitor"},
    {"EC510.E23", "the wand's monitor is too old to take a program"},
    {"EC510.E90", "the line's rate could not be set back to 9600"},
};

// Searched by prefix, and the first match wins. The bare "SE" takes any error of that family
// without an exact entry, so a more specific SE prefix would have to stand before it.
constexpr Entry kSteps[] = {
    {"EN130.", "the engine refused the command line"},
    {"EC225.", "the wand did not end the session"},
    {"EC270.", "no wand answered the wake"},
    {"EC380.", "the wand did not take the time"},
    {"EC400.", "the wand did not take a file"},
    {"EC440.", "the wand's monitor did not give its version"},
    {"EC450.", "the wand's monitor did not take the rate"},
    {"EC470.", "the program file has a record that does not read"},
    {"EC492.", "the program file could not be read"},
    {"EC502.", "the wand's monitor did not confirm the program's check sum"},
    {"EC480.", "the program transfer failed"},
    {"EC510.", "the wand's monitor did not take the program"},
    {"EC520.", "the port could not be opened"},
    {"SE", kPortFailure},
};

bool IsError(const std::string& code) {
    return code.find(".E") != std::string::npos;
}

}  // namespace

void EngineOutcome::Add(const std::string& text) {
    // A leading percent sign marks a progress text, which carries no code.
    if (text.empty() || text[0] == '%') return;
    codes_.push_back(text);
}

std::string EngineOutcome::Meaning(const std::string& code) {
    // The exact table must come first: EN130.E40 means that no wand answered the wake, while the
    // step prefix EN130. would report a refused command line.
    for (const Entry& entry : kExact)
        if (code == entry.code) return entry.meaning;
    if (!IsError(code)) return {};
    for (const Entry& entry : kSteps)
        if (code.starts_with(entry.code)) return entry.meaning;
    return {};
}

std::string EngineOutcome::LastSent() const {
    static constexpr std::string_view kHeard = "EN150.10:";
    // The first matching text decides: "EN150.10:nothing" gives "nothing".
    for (const std::string& code : codes_)
        if (code.starts_with(kHeard)) return code.substr(kHeard.size());
    return {};
}

std::string EngineOutcome::Cause(int16_t result) const {
    // Each error code once, in the order of its first appearance.
    std::vector<std::string> errors;
    for (const std::string& code : codes_)
        if (IsError(code) && std::find(errors.begin(), errors.end(), code) == errors.end()) errors.push_back(code);
    // The first failed step is the cause; what follows it are its consequences.
    std::string cause = result == -1 ? "stopped by the user" : "";
    // This pass skips errors without a meaning and plain port failures, so a later, more telling
    // step can win. With SE200.E10 followed by EN130.E40, the cause is "no wand answered the
    // wake", and both codes are still listed. A stop by the user has already filled the cause, so
    // neither loop runs.
    for (size_t i = 0; i < errors.size() && cause.empty(); ++i) {
        const std::string meaning = Meaning(errors[i]);
        if (meaning != kPortFailure) cause = meaning;
    }
    // Reached with an empty cause when no step said more; now the general port failure is accepted
    // too.
    for (size_t i = 0; i < errors.size() && cause.empty(); ++i) cause = Meaning(errors[i]);
    if (cause.empty()) cause = "the engine named no cause";
    // Without error codes there is nothing to put in brackets.
    if (errors.empty()) return cause;
    std::string codes;
    for (const std::string& code : errors) codes += (codes.empty() ? "" : ", ") + code;
    return cause + " (engine " + codes + ")";
}

}  // namespace qv
