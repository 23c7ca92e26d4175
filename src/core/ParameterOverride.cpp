/*
 * Turns the lines of the override file into a map from lower-case key to trimmed text and converts
 * a value only when its getter is called. A bad value therefore affects its own getter alone. Some
 * getters fall back to their default, others let the conversion error through, so a caller has to
 * know which kind it uses.
 */
#include "core/ParameterOverride.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/Globals.h"
#include "core/MyStatic.h"
#include "core/SettingsFile.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/DateParser.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"

namespace qv {

using classlib::Strings;

namespace {

// The nearest whole number (halves to even) when it lies in [low, high].
bool RoundedWithin(double value, double low, double high, int32_t& result) {
    // Rounded before the bounds are tested: in a range from 1 to 100, 0.6 becomes 1 and is taken,
    // while 0.5 becomes 0 and is refused.
    const double rounded = classlib::RoundHalfEven(value);
    // The negated form refuses NaN too, for which both comparisons are false. As the callers'
    // bounds fit int32_t, so does the value cast below.
    if (!(rounded >= low && rounded <= high)) return false;
    result = static_cast<int32_t>(rounded);
    return true;
}

// The leading number of the text; nothing when it overflows.
std::optional<double> LeadingNumber(const std::string& text) {
    try {
        return classlib::Val(text);
    } catch (const classlib::RuntimeError&) {
        return std::nullopt;
    }
}

}  // namespace

ParameterOverride::ParameterOverride() : ParameterOverride(MyStatic::GetWorkingDirectory()) {}

ParameterOverride::ParameterOverride(const std::string& folder) {
    Load(folder);
}

void ParameterOverride::Load(const std::string& folder) {
    values_.clear();
    for (const std::string& raw : SettingsFile::ReadLines(folder, kFileName)) {
        // The comment is cut off first, so a value can never contain a semicolon.
        std::string line = raw.substr(0, raw.find(';'));
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        // Exactly one equals sign is accepted: "a = b = c" is dropped as a whole instead of being
        // split at the first.
        if (eq == std::string::npos || line.find('=', eq + 1) != std::string::npos) continue;
        const std::string key = Strings::LCase(Strings::Trim(line.substr(0, eq)));
        if (key.empty()) continue;
        values_.emplace(key, Strings::Trim(line.substr(eq + 1)));  // the first line of a key wins
    }
}

std::string ParameterOverride::GetValue(const std::string& key, const std::string& defaultValue) const {
    // Lower-cased as in Load, so a getter may spell its key in any case.
    auto it = values_.find(Strings::LCase(key));
    return it == values_.end() ? defaultValue : it->second;
}

int32_t ParameterOverride::BoundedWholeNumber(const std::string& key, int32_t defaultValue, int32_t low,
                                              int32_t high) const {
    // Text without a leading number reads as 0, which lies below the low bounds used here, so
    // "fast" ends at the default like any value out of range.
    const auto number = LeadingNumber(GetValue(key, std::to_string(defaultValue)));
    int32_t result;
    if (number && RoundedWithin(*number, low, high, result)) return result;
    return defaultValue;
}

int32_t ParameterOverride::SerialPortRate() const {
    return BoundedWholeNumber("serialportrate", 9600, 300, 19200);
}

int32_t ParameterOverride::HostCycleInterval() const {
    const std::string text = GetValue("HostCycleInterval", "30000");
    std::optional<double> milliseconds;
    if (auto date = classlib::TryParseDate(text)) {
        // A time of day is the span since date zero: "0:05:00" is 300 seconds, so 300000
        // milliseconds.
        milliseconds = static_cast<double>(classlib::DateDiff("s", classlib::OleDate(0), *date)) * 1000;
    } else {
        milliseconds = LeadingNumber(text);
    }
    int32_t result;
    // A number too large for int32_t gives the default, not the upper bound: 99999999999 yields
    // 30000, while 99999999 still fits and is clamped to 86400000.
    if (!milliseconds || !RoundedWithin(*milliseconds, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max(), result)) {
        return 30000;
    }
    return std::clamp(result, 30000, 86400000);
}

int32_t ParameterOverride::EOTQuantity() const {
    int32_t quantity;
    // A key with nothing after the equals sign is in the map as empty text, so the default "1" is
    // not used and CDbl raises its error.
    if (RoundedWithin(classlib::CDbl(GetValue("eotquantity", "1")), 1, 100, quantity)) return quantity;
    return 1;
}

double ParameterOverride::EOTInterval() const {
    const double seconds = classlib::CDbl(GetValue("eotinterval", "0.1"));
    // Only the upper end is limited: 30 is kept, 31 gives 0.1, and a negative number is returned
    // as it stands.
    return seconds > 30 ? 0.1 : seconds;
}

bool ParameterOverride::AssignHomeDept() const {
    return Globals::ParseBoolean(GetValue("assignhomedept", "False"));
}

bool ParameterOverride::AssignDefaultJob() const {
    return Globals::ParseBoolean(GetValue("assigndefaultjob", "False"));
}

std::string ParameterOverride::DuplicateTCD() const {
    return GetValue("duplicatetcdfile", "");
}

bool ParameterOverride::ATSUpdate() const {
    // CBool is stricter than the ParseBoolean of the two settings above: "yes" raises an error
    // here, where they read an unknown word such as "maybe" as false.
    return classlib::CBool(GetValue("atsupdate", "True"));
}

int32_t ParameterOverride::MaxHostSessions() const {
    return BoundedWholeNumber("maxhostsessions", 256, 1, 100000);
}

int32_t ParameterOverride::ConnectTimeout() const {
    return BoundedWholeNumber("connecttimeout", 10, 1, 3600);
}

}  // namespace qv
