/*
 * Fills a system record from a reply line and compares two records.
 */
#include "tclink/SystemInfo.h"

#include "tclink/ReplyFields.h"

namespace tclink {

bool SystemInfo::Equals(const SystemInfo* other) const {
    return other && SerialNumber == other->SerialNumber && TerminalPassword == other->TerminalPassword &&
           MatchPrecision == other->MatchPrecision && AutomaticDormancy == other->AutomaticDormancy;
}

void SystemInfo::Parse(const std::string& data) {
    ReplyFields fields(data);
    // Fields are assigned in order, so a failure at field 3 leaves the serial number and password
    // already replaced.
    SerialNumber = fields.Text(1);
    TerminalPassword = fields.Text(2);
    MatchPrecision = static_cast<enum MatchPrecision>(fields.Long(3));
    AutomaticDormancy = fields.Long(4);
}

}  // namespace tclink
