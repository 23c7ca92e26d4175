#pragma once
// One punch as an ATS packet parser decodes it, before the transfer turns it
// into TCD records. A plain holder: equality and hash are by identity.
#include <cstdint>
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class TCDPacket {
  public:
    int16_t PunchClass() const { return punchClass_; }
    void SetPunchClass(int16_t value) { punchClass_ = value; }
    // Index 0 to 7 as the parser decoded it.
    int32_t PunchType() const { return punchType_; }
    void SetPunchType(int32_t value) { punchType_ = value; }
    classlib::OleDate Timestamp() const { return timestamp_; }
    void SetTimestamp(classlib::OleDate value) { timestamp_ = value; }
    int32_t clockId() const { return clockId_; }
    void SetclockId(int32_t value) { clockId_ = value; }
    int32_t BadgeId() const { return badgeId_; }
    void SetBadgeId(int32_t value) { badgeId_ = value; }
    const std::string& DepartmentCode() const { return departmentCode_; }
    void SetDepartmentCode(std::string value) { departmentCode_ = std::move(value); }
    const std::string& JobCode() const { return jobCode_; }
    void SetJobCode(std::string value) { jobCode_ = std::move(value); }

    // The same object; no field is compared.
    bool Equals(const TCDPacket* other) const { return other == this; }
    bool Equals(const TCDPacket& other) const { return &other == this; }
    // This object's identity, whatever the fields hold.
    int32_t GetHashCode() const { return identity_.value; }
    // The type's name, as the class library writes any object.
    std::string ToString() const { return "qv.TCDPacket"; }

  private:
    // A number per object; a copy is another object and gets its own.
    struct Identity {
        static int32_t Next();
        int32_t value = Next();
        Identity() = default;
        Identity(const Identity&) {}
        Identity& operator=(const Identity&) { return *this; }
    };

    int16_t punchClass_ = 0;
    int32_t punchType_ = 0;
    classlib::OleDate timestamp_;
    int32_t clockId_ = 0;
    int32_t badgeId_ = 0;
    std::string departmentCode_;
    std::string jobCode_;
    Identity identity_;
};

}  // namespace qv
