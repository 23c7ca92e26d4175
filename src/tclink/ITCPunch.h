#pragma once
// One punch of a TC100/TC200 clock, as the library returns it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"
#include "tclink/TcLinkObject.h"

namespace tclink {

enum class TCPunchType : int32_t { InPunch = 0, OutPunch = 1 };

class ITCPunch : public TcLinkObject {
  public:
    virtual int32_t BadgeID() const = 0;
    virtual void SetBadgeID(int32_t value) = 0;
    virtual classlib::OleDate TimeStamp() const = 0;
    virtual void SetTimeStamp(classlib::OleDate value) = 0;
    // The clock's number as received; values other than 0 and 1 are kept.
    virtual int32_t PunchType() const = 0;
    virtual void SetPunchType(int32_t value) = 0;
    // Same badge and type, time stamps in the same second. No other punch
    // raises runtime error 91.
    virtual bool Equals(const ITCPunch* other) const = 0;
    // One punch line of a download: badge, yymmdd, hhmmss, type.
    virtual void Parse(const std::string& text) = 0;
};

// The punches of a download, in the order the clock sent them.
using TCPunchList = std::vector<std::shared_ptr<ITCPunch>>;

}  // namespace tclink
