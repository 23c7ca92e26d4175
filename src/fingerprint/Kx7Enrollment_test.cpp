// Enrollments read from "Templates" rows and written back by the updater.
#include "fingerprint/Kx7Enrollment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fingerprint/Kx7EnrollmentUpdater.h"
#include "fingerprint/Kx7Installation_test.h"

namespace qv {
namespace {

using classlib::Variant;
using testing::ElementsAre;

// Rows go straight into the table or through the updater, and the tests compare what reading or
// updating makes of them.
class Kx7EnrollmentTest : public ::testing::Test {
  protected:
    Kx7EnrollmentTest() : database(dao::Database::Open(fp.clockDatabase.string())) {}

    void AddRow(int32_t badge, int32_t finger, const Variant& text, const std::string& pass = "",
                int32_t privilege = 0) {
        test::WorkingFolder::Insert(fp.clockDatabase, "Templates",
                                    {{"BadgeId", badge}, {"FingerIndex", finger}, {"Template", text},
                                     {"Pass", pass}, {"Privilege", privilege}});
    }
    // "badge/finger/template/pass" of every row, by badge and finger.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        auto rs = database->OpenRecordset("SELECT * FROM Templates ORDER BY BadgeId, FingerIndex",
                                          dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext()) {
            // Null and empty text are told apart, since a password row without a card holds null.
            const Variant text = rs->Field("Template");
            rows.push_back(classlib::CStr(rs->Field("BadgeId")) + "/" + classlib::CStr(rs->Field("FingerIndex")) +
                           "/" + (text.IsNull() ? "null" : classlib::CStr(text)) + "/" +
                           classlib::CStr(rs->Field("Pass")));
        }
        return rows;
    }
    // Ordered by Id so that rows arrive in the order AddRow made them, since the first and the
    // last row of a badge count differently.
    Kx7EnrollmentList Read() {
        auto rows = database->OpenRecordset("SELECT * FROM Templates ORDER BY Id", dao::RecordsetType::Dynaset);
        return Kx7EnrollmentList::FromTemplateRows(*rows);
    }
    static std::vector<std::string> Templates(const Kx7Enrollment& enrollment) {
        std::vector<std::string> texts;
        for (const Kx7Template& t : enrollment.Templates())
            texts.push_back(std::to_string(t.FingerIndex()) + ":" + t.Template());
        return texts;
    }
    void Update(const Kx7Enrollment& enrollment) {
        Kx7EnrollmentList list;
        list.Add(enrollment);
        Kx7EnrollmentUpdater updater;
        updater.Init(database);
        updater.Update(list);
    }
    // The badge is fixed at 12 and the privilege stays 0; a finger listed twice would keep only
    // its last text, as AddTemplate replaces.
    static Kx7Enrollment Enrollment(const std::string& pass, std::vector<std::pair<int32_t, std::string>> fingers,
                                    int32_t card) {
        Kx7Enrollment enrollment;
        enrollment.SetBadgeId(12);
        enrollment.SetPass(pass);
        enrollment.SetProximityID(card);
        for (auto& [finger, text] : fingers) enrollment.AddTemplate(text, finger);
        return enrollment;
    }

    // Declared before database: the constructor opens a file that fp provides, and members are
    // built in this order and destroyed in reverse.
    test::Kx7Installation fp;
    std::shared_ptr<dao::Database> database;
};

TEST_F(Kx7EnrollmentTest, ReadingGivesOneEnrollmentPerBadgeWithTheCardOfItsMinusOneRow) {
    AddRow(5, -1, "4711", "a", 3);
    AddRow(5, 0, "T0", "b", 9);
    AddRow(5, 1, "T1", "c");
    AddRow(6, 0, "U0");
    AddRow(6, -1, "4712");
    AddRow(7, -1, "0");
    AddRow(8, -1, Variant::Null());
    const Kx7EnrollmentList list = Read();
    ASSERT_EQ(list.size(), 4u);
    const Kx7Enrollment& five = *list.begin();
    EXPECT_EQ(five.ProximityID(), 4711);
    EXPECT_EQ(five.Privilege(), 3);  // of the first row
    EXPECT_EQ(five.Pass(), "c");     // of the last
    // Index -1 stays as a template here because it was the badge's first row; badge 6, whose -1
    // row came second, gets only the card from it.
    EXPECT_THAT(Templates(five), ElementsAre("-1:4711", "0:T0", "1:T1"));
    const Kx7Enrollment& six = *(list.begin() + 1);
    EXPECT_EQ(six.ProximityID(), 4712);
    EXPECT_THAT(Templates(six), ElementsAre("0:U0"));
    EXPECT_EQ((list.begin() + 2)->ProximityID(), 0);
    // Badge 7: the text 0 is neither a card nor a template.
    EXPECT_THAT(Templates(*(list.begin() + 2)), ElementsAre());
    EXPECT_EQ((list.begin() + 3)->ProximityID(), 0);
    // Badge 8: a null text on a first -1 row gives an empty template instead of an error.
    EXPECT_THAT(Templates(*(list.begin() + 3)), ElementsAre("-1:"));
}

TEST_F(Kx7EnrollmentTest, AFingerRowWithoutTemplateCannotBeRead) {
    AddRow(5, 0, Variant::Null());
    EXPECT_THROW(Read(), classlib::RuntimeError);
}

// Fingers 0 and 3 are replaced; finger 5 and the card row are not carried, so the updater leaves
// them.
TEST_F(Kx7EnrollmentTest, UpdateReplacesTheRowsOfTheFingersItCarries) {
    AddRow(12, 0, "old0");
    AddRow(12, 3, "old3");
    AddRow(12, 5, "old5");
    AddRow(12, -1, "99");
    Update(Enrollment("", {{0, "T0"}, {3, "T3"}}, 0));
    EXPECT_THAT(Rows(), ElementsAre("12/-1/99/", "12/0/T0/", "12/3/T3/", "12/5/old5/"));
}

// The three updates build on each other: the password without fingers turns the card row into a
// null one, the card then takes that row over with the password, and an enrollment with nothing to
// write changes nothing.
TEST_F(Kx7EnrollmentTest, UpdateKeepsThePasswordOrCardOnTheMinusOneRow) {
    AddRow(12, -1, "99");
    Update(Enrollment("1234", {}, 0));
    EXPECT_THAT(Rows(), ElementsAre("12/-1/null/1234"));
    Update(Enrollment("1234", {}, 4711));
    EXPECT_THAT(Rows(), ElementsAre("12/-1/4711/1234"));
    Update(Enrollment("", {}, 0));
    EXPECT_THAT(Rows(), ElementsAre("12/-1/4711/1234"));
}

// Finger 0 is deleted and inserted before finger 3 fails, so old0 comes back only if the rollback
// covers the whole enrollment.
TEST_F(Kx7EnrollmentTest, AFailingWriteLeavesTheUsersRowsAsTheyWere) {
    AddRow(12, 0, "old0");
    AddRow(12, 3, "old3");
    // The second new row is refused: the first must not be gone either.
    database->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON Templates WHEN NEW.FingerIndex = 3 "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_ANY_THROW(Update(Enrollment("", {{0, "T0"}, {3, "T3"}}, 0)));
    EXPECT_THAT(Rows(), ElementsAre("12/0/old0/", "12/3/old3/"));
}

}  // namespace
}  // namespace qv
