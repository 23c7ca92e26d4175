/*
 * Writes a rules file of regular and odd lines into a test installation and checks both lookups
 * against it: the raw type with its fixed flag, and the final type after toggle resolution. The
 * fixture's database holds one in punch, so a toggle that is resolved gives "O" and a failure that
 * is caught gives "I", which keeps the two apart.
 */
#include "records/PunchTypeRules.h"

#include <gtest/gtest.h>

#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/PunchRows_test.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using classlib::OleDate;

class PunchTypeRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install.folder.WriteTextFile(PunchTypeRules::kFileName,
                                     "; punch keys of the lobby clock\r\n"
                                     "3=LI\r\n"
                                     "  3 = BO ; break out\r\n"
                                     "4=toggle\r\n"
                                     "5=TOGGLE\r\n"
                                     "7=\r\n"
                                     "8 BO\n"
                                     "9=Lunch\r\n"
                                     "10=bo\r\n"
                                     "12=SW=LI\r\n"
                                     "013=O\r\n"
                                     "=I\r\n");
        // Twelve hours back from the 14:00 punch reach 02:00, so the 12:00 row below lies in the
        // window.
        test::SetParameter(clockFile, "MatchMax_Shift_Len", 12);
        test::AddPunch(clockFile, 1, "I", DateTimeSerial(2009, 10, 20, 12, 0, 0));
    }
    // Badge 1 came in at 12:00, so a toggle at 14:00 is "O".
    std::string Final(const PunchTypeRules& rules, int32_t key, bool& isFixed,
                      const std::shared_ptr<dao::Database>& database) {
        const OleDate punch = DateTimeSerial(2009, 10, 20, 14, 0, 0);
        return rules.GetFinalPunchType(key, 1, punch, punch, isFixed, database);
    }

    classlib::VirtualClock clock{classlib::ToTimePoint(DateTimeSerial(2009, 10, 20, 16, 0, 0))};
    classlib::ScopedClock scoped{clock};
    test::TestInstallation install;
    std::filesystem::path clockFile = install.folder.MakeClockDatabase("ACME");
    std::shared_ptr<dao::Database> db = dao::Database::Open(clockFile.string());
};

TEST_F(PunchTypeRulesTest, RulesFileGivesTwoLetterTypesAndToggles) {
    const PunchTypeRules rules;  // the working folder's file
    // Key 13 finds nothing because the file's "013" is stored as written and looked up as "13".
    // "Lu" is no known type, so key 9 is resolved like a toggle but stays fixed.
    const struct {
        int32_t key;
        const char* type;
        bool isFixed;
        const char* final;
    } cases[] = {
        {3, "BO", true, "BO"},  // the later line wins
        {4, "", false, "O"},    {5, "TO", true, "TO"}, {7, "", true, "O"},
        {8, "", true, "O"},     {9, "Lu", true, "O"},  {10, "bo", true, "bo"},
        {12, "SW", true, "SW"}, {13, "", true, "O"},   {99, "", true, "O"},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves it unset fails the
        // check.
        bool isFixed = !c.isFixed;
        EXPECT_EQ(rules.GetPunchType(c.key, isFixed), c.type) << c.key;
        EXPECT_EQ(isFixed, c.isFixed) << c.key;
        isFixed = !c.isFixed;
        EXPECT_EQ(Final(rules, c.key, isFixed, db), c.final) << c.key;
        EXPECT_EQ(isFixed, c.isFixed) << c.key;
    }
}

TEST_F(PunchTypeRulesTest, FailuresOfTheResolutionGiveIn) {
    const PunchTypeRules rules(install.Folder());
    bool isFixed = false;
    // A null database makes the resolver itself return "I"; with the table dropped below, the
    // settings read fails and the catch gives "I".
    EXPECT_EQ(Final(rules, 4, isFixed, nullptr), "I");
    db->Execute("DROP TABLE ParametersT");
    EXPECT_EQ(Final(rules, 4, isFixed, db), "I");
    // A known type is returned before the database is used, so the dropped table does not matter.
    EXPECT_EQ(Final(rules, 3, isFixed, db), "BO");
}

TEST_F(PunchTypeRulesTest, WithoutRulesFileEveryPunchIsAToggle) {
    const test::WorkingFolder empty;
    const PunchTypeRules rules(empty.Path().string());
    bool isFixed = false;
    // A key without a rule counts as fixed, yet its final type still comes from the database.
    EXPECT_EQ(rules.GetPunchType(3, isFixed), "");
    EXPECT_TRUE(isFixed);
    EXPECT_EQ(Final(rules, 3, isFixed, db), "O");
}

}  // namespace
}  // namespace qv
