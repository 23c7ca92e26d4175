#pragma once
// The punch-type rules of "PunchTypeRules.txt" in the working folder: a
// clock's numeric punch key to a punch-type text ("3=BO"), or to a toggle
// ("4=to..."). Every object reads the file afresh when it is made.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"

namespace dao {
class Database;
}

namespace qv {

class PunchTypeRules {
  public:
    static constexpr const char* kFileName = "PunchTypeRules.txt";

    // Reads the file of the working folder.
    PunchTypeRules();
    // Reads the file of the given folder. A missing file leaves no rules; one
    // that cannot be opened raises the runtime's file error.
    explicit PunchTypeRules(const std::string& folder);

    // The first two characters of the rule of the key (its decimal text, case
    // ignored); the empty text without a rule. A toggle ("to") also gives the
    // empty text and sets isFixed false; otherwise isFixed is set true.
    std::string GetPunchType(int32_t key, bool& isFixed) const;
    // The rule's punch type when it is a known one (I O LI LO LL LR BI BO BL BR
    // SW TO, case ignored), in the file's case; otherwise the toggle resolved
    // by the badge's earlier punches in the database. Never fails: any
    // failure gives "I".
    std::string GetFinalPunchType(int32_t key, int32_t badge, classlib::OleDate punchDate,
                                  classlib::OleDate punchTime, bool& isFixed,
                                  const std::shared_ptr<dao::Database>& database) const;

  private:
    void Load(const std::string& folder);

    std::map<std::string, std::string> rules_;  // by lower-case key
};

}  // namespace qv
