#pragma once
// One fingerprint template of a badge, as a row of the clock database's
// "Templates" table keeps it.
#include <cstdint>
#include <string>

#include "core/DebugLog.h"

namespace qv {

class BioTemplate {
  public:
    // The row's Id; 0 while the template has no row.
    int32_t ID() const { return id_; }
    // For the repository, which knows the row.
    void SetID(int32_t value) { id_ = value; }

    int32_t BadgeId() const { return badgeId_; }
    void SetBadgeId(int32_t value) { badgeId_ = value; }
    // Which finger.
    int32_t Index() const { return index_; }
    void SetIndex(int32_t value) { index_ = value; }
    // The template as the clock driver hands it over; kept unchanged.
    const std::string& Data() const { return data_; }
    void SetData(std::string value) { data_ = std::move(value); }
    const std::string& Password() const { return password_; }
    // The employee's PIN on the clock: kept out of every log from now on.
    void SetPassword(std::string value) {
        DebugLog::AddSecret(value);
        password_ = std::move(value);
    }
    int32_t Privilege() const { return privilege_; }
    void SetPrivilege(int32_t value) { privilege_ = value; }

  private:
    int32_t id_ = 0;
    int32_t badgeId_ = 0;
    int32_t index_ = 0;
    std::string data_;
    std::string password_;
    int32_t privilege_ = 0;
};

}  // namespace qv
