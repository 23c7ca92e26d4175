/*
 * Parses the key=value lines of a rules file into a map and answers punch keys from it. The
 * constructors fill the map through Load, after which it is only read. GetFinalPunchType asks
 * GetPunchType first and hands keys without a known type to the toggle resolution, which needs the
 * database.
 */
#include "records/PunchTypeRules.h"

#include "core/MyStatic.h"
#include "core/SettingsFile.h"
#include "platform/classlib/Strings.h"
#include "records/ResolveToggledPunchType.h"

namespace qv {

using classlib::Strings;

namespace {

bool IsKnownPunchType(const std::string& type) {
    // The blanks at both ends let the padded search match whole codes only: "L" is not found
    // although "LI" is.
    static const std::string kKnown = " I O LI LO LL LR BI BO BL BR SW TO ";
    const std::string code = Strings::UCase(Strings::Trim(type).substr(0, 2));
    return kKnown.find(" " + code + " ") != std::string::npos;
}

}  // namespace

PunchTypeRules::PunchTypeRules() {
    Load(MyStatic::GetWorkingDirectory());
}

PunchTypeRules::PunchTypeRules(const std::string& folder) {
    Load(folder);
}

void PunchTypeRules::Load(const std::string& folder) {
    for (const std::string& line : SettingsFile::ReadLines(folder, kFileName)) {
        const std::string rule = Strings::Trim(line.substr(0, line.find(';')));
        const size_t equals = rule.find('=');
        if (equals == std::string::npos) continue;
        // The value ends at a second equals sign, so "12=SW=LI" gives "SW".
        const size_t next = rule.find('=', equals + 1);
        const std::string key = Strings::Trim(rule.substr(0, equals));
        const std::string value = Strings::Trim(
            rule.substr(equals + 1, next == std::string::npos ? std::string::npos : next - equals - 1));
        if (key.empty() || value.empty()) continue;
        rules_[Strings::LCase(key)] = value;
    }
}

std::string PunchTypeRules::GetPunchType(int32_t key, bool& isFixed) const {
    isFixed = true;
    const auto rule = rules_.find(std::to_string(key));
    if (rule == rules_.end()) return "";
    std::string type = rule->second.substr(0, 2);
    // Case matters here: "toggle" is a toggle, while "TOGGLE" gives the fixed type "TO".
    if (type == "to") {
        isFixed = false;
        return "";
    }
    return type;
}

std::string PunchTypeRules::GetFinalPunchType(int32_t key, int32_t badge, classlib::OleDate punchDate,
                                              classlib::OleDate punchTime, bool& isFixed,
                                              const std::shared_ptr<dao::Database>& database) const {
    try {
        std::string type = GetPunchType(key, isFixed);
        if (!type.empty() && IsKnownPunchType(type)) return type;
        // isFixed keeps what GetPunchType set, so an unknown type such as "Lu" is resolved here
        // yet stays fixed.
        return Transfer::ResolveToggledPunchType(database, badge, punchDate, punchTime);
    } catch (const std::exception&) {
        return "I";
    }
}

}  // namespace qv
