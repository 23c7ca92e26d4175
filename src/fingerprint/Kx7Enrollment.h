#pragma once
// One user of a fingerprint clock as carried between the clocks and the
// "Templates" table: badge, privilege, password, proximity card and at most
// one template per index, in the order they were added.
#include <cstdint>
#include <string>
#include <vector>

#include "fingerprint/Kx7Template.h"

namespace dao {
class Recordset;
}

namespace qv {

class Kx7Enrollment {
  public:
    int32_t ProximityID() const { return proximityId_; }
    void SetProximityID(int32_t value) { proximityId_ = value; }
    int32_t BadgeId() const { return badgeId_; }
    void SetBadgeId(int32_t value) { badgeId_ = value; }
    int32_t Privilege() const { return privilege_; }
    void SetPrivilege(int32_t value) { privilege_ = value; }
    const std::string& Pass() const { return pass_; }
    void SetPass(std::string value) { pass_ = std::move(value); }

    // Badge, privilege and password; on index -1 the text's number becomes
    // the card when not 0; then the one template (as AddTemplate).
    void Init(int32_t badge, int32_t privilege, const std::string& password, int32_t fingerIndex,
              const std::string& text);
    // Replaces the template of the index; index -1 with the text "0" adds nothing.
    void AddTemplate(const std::string& text, int32_t fingerIndex);
    void RemoveTemplate(int32_t fingerIndex);
    const std::vector<Kx7Template>& Templates() const { return templates_; }
    std::vector<Kx7Template>& Templates() { return templates_; }
    bool HasTemplate(int32_t fingerIndex) const;

    // The card number a -1 row's text stands for (leading number, rounded; 0 when none).
    static int32_t CardOf(const std::string& text);

  private:
    int32_t badgeId_ = 0;
    int32_t privilege_ = 0;
    std::string pass_;
    int32_t proximityId_ = 0;
    std::vector<Kx7Template> templates_;
};

// Enrollments keyed by badge, in the order they were added.
class Kx7EnrollmentList {
  public:
    // The badge's enrollment, or nullptr.
    Kx7Enrollment* Find(int32_t badge);
    Kx7Enrollment& Add(Kx7Enrollment enrollment);
    void Remove(int32_t badge);
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    std::vector<Kx7Enrollment>::iterator begin() { return items_.begin(); }
    std::vector<Kx7Enrollment>::iterator end() { return items_.end(); }
    std::vector<Kx7Enrollment>::const_iterator begin() const { return items_.begin(); }
    std::vector<Kx7Enrollment>::const_iterator end() const { return items_.end(); }

    // One enrollment per badge from "Templates" rows, in the order of each
    // badge's first row: privilege of the first row, password of the last,
    // the -1 row's number as the card. A null badge, index, first privilege
    // or finger template raises RuntimeError 94.
    static Kx7EnrollmentList FromTemplateRows(dao::Recordset& rows);

  private:
    std::vector<Kx7Enrollment> items_;
};

}  // namespace qv
