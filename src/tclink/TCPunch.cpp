/*
 * Fills a punch from the numbered fields of a reply line, where field 0 is the clock number, and
 * compares punches with their times matched to the second.
 */
#include "tclink/TCPunch.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "tclink/ReplyFields.h"

namespace tclink {

bool TCPunch::Equals(const ITCPunch* other) const {
    if (!other) throw classlib::RuntimeError(91);
    return badgeId_ == other->BadgeID() && classlib::DateDiff("s", timeStamp_, other->TimeStamp()) == 0 &&
           punchType_ == other->PunchType();
}

void TCPunch::Parse(const std::string& text) {
    ReplyFields fields(text);
    badgeId_ = fields.Long(1);
    // Both fields are read before timeStamp_ changes, so a missing time leaves the old value
    // whole.
    timeStamp_ = fields.DateAndTime(2, 3);
    punchType_ = fields.Long(4);
}

}  // namespace tclink
