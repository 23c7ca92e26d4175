#pragma once
// One punch line of a download: "(clock,badge,yymmdd,hhmmss,type...)".
#include "tclink/ITCPunch.h"

namespace tclink {

class TCPunch : public ITCPunch {
  public:
    int32_t BadgeID() const override { return badgeId_; }
    void SetBadgeID(int32_t value) override { badgeId_ = value; }
    classlib::OleDate TimeStamp() const override { return timeStamp_; }
    void SetTimeStamp(classlib::OleDate value) override { timeStamp_ = value; }
    int32_t PunchType() const override { return punchType_; }
    void SetPunchType(int32_t value) override { punchType_ = value; }
    bool Equals(const ITCPunch* other) const override;
    // Fields set before a failing one keep their new values.
    void Parse(const std::string& text) override;

  private:
    int32_t badgeId_ = 0;
    classlib::OleDate timeStamp_;
    int32_t punchType_ = 0;
};

}  // namespace tclink
