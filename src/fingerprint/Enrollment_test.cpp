// The enrollment card and template tables on the schema's tables.
#include "fingerprint/Enrollment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fingerprint/Kx7Installation_test.h"

namespace qv {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The installation is declared before the database because its path is needed to open it; members
// are destroyed in reverse, so the database is let go first.
class EnrollmentTest : public ::testing::Test {
  protected:
    EnrollmentTest() : database(dao::Database::Open(fp.clockDatabase.string())) {}
    // Gives each row as its columns joined by "/", ordered by the first column, so a test can
    // compare a whole table at once: key 1, enrollment 5, index 3 and data T3 read "1/5/3/T3".
    std::vector<std::string> Rows(const std::string& table) {
        std::vector<std::string> rows;
        auto rs = database->OpenRecordset("SELECT * FROM " + table + " ORDER BY 1", dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext()) {
            std::string row;
            for (int i = 0; i < rs->FieldCount(); ++i) row += (i ? "/" : "") + classlib::CStr(rs->Field(i));
            rows.push_back(row);
        }
        return rows;
    }
    test::Kx7Installation fp;
    std::shared_ptr<dao::Database> database;
};

// Follows one card through new, clean, changed and deleted, and looks at the table itself after
// the saves.
TEST_F(EnrollmentTest, SavingWritesNewAndChangedRecordsOnly) {
    auto access = EnrollmentCardDB::NewEnrollmentCardDB(database);
    EnrollmentCard card;
    card.SetEnrollmentId(7);
    card.Setnumber("4711");
    EXPECT_TRUE(card.IsNew());
    EXPECT_TRUE(card.IsDirty());
    card.SaveTo(*access);
    EXPECT_EQ(card.EnrollmentCardId(), 1);
    EXPECT_FALSE(card.IsDirty());
    // Changes the row behind the record's back. If the clean save below wrote anyway, "4711" would
    // be back in the table.
    database->Execute("UPDATE EnrollmentCards SET Number = 'changed elsewhere'");
    card.SaveTo(*access);  // clean: nothing written
    EXPECT_THAT(Rows("EnrollmentCards"), ElementsAre("1/7/changed elsewhere"));
    card.Setnumber("4712");
    card.SaveTo(*access);
    EXPECT_THAT(Rows("EnrollmentCards"), ElementsAre("1/7/4712"));
    // Marked deleted: the row goes and the record is new again.
    card.Delete();
    card.SaveTo(*access);
    EXPECT_TRUE(card.IsNew());
    EXPECT_FALSE(card.IsDeleted());
    EXPECT_THAT(Rows("EnrollmentCards"), IsEmpty());
    // A new record marked deleted is not written at all.
    EnrollmentCard fresh;
    fresh.Setnumber("1");
    fresh.Delete();
    fresh.SaveTo(*access);
    EXPECT_TRUE(fresh.IsNew());
    EXPECT_THAT(Rows("EnrollmentCards"), IsEmpty());
    // The row of a stored record gone: its update writes nothing.
    EnrollmentCard ghost;
    // Setting a key by hand makes the record count as stored, so saving tries an update of row 99,
    // which doesn't exist, and must not insert one instead.
    ghost.SetEnrollmentCardId(99);
    ghost.Setnumber("x");
    ghost.SaveTo(*access);
    EXPECT_THAT(Rows("EnrollmentCards"), IsEmpty());
}

// Saves through one Enrollment and loads through a second, so the values checked come from the
// database and not from the objects first filled.
TEST_F(EnrollmentTest, AnEnrollmentLoadsAndSavesItsCardsAndTemplates) {
    Enrollment enrollment;
    enrollment.Load(database, 5);
    EXPECT_EQ(enrollment.Cards().Count(), 0);
    auto card = std::make_shared<EnrollmentCard>();
    card->SetEnrollmentId(5);
    card->Setnumber("4711");
    enrollment.Cards().Add(card);
    auto tmpl = std::make_shared<EnrollmentTemplate>();
    tmpl->SetEnrollmentId(5);
    tmpl->SetIndex(3);
    tmpl->SetData("T3");
    enrollment.Templates().Add(tmpl);
    enrollment.Save(database);
    EXPECT_THAT(Rows("EnrollmentTemplates"), ElementsAre("1/5/3/T3"));

    Enrollment again;
    again.Load(database, 5);
    ASSERT_EQ(again.Templates().Count(), 1);
    EXPECT_EQ(again.Templates().Item(0)->Index(), 3);
    EXPECT_EQ(again.Cards().Item(0)->number(), "4711");
    // Removed without Delete: the row stays; with Delete it goes.
    auto loaded = again.Cards().Item(0);
    again.Cards().Remove(loaded);
    again.Save(database);
    EXPECT_THAT(Rows("EnrollmentCards"), ElementsAre("1/5/4711"));
    // Marked before it is removed from the list: the mark is what makes Save delete the row, as
    // the card above shows by staying.
    again.Templates().Item(0)->Delete();
    again.Templates().RemoveAt(0);
    again.Save(database);
    EXPECT_THAT(Rows("EnrollmentTemplates"), IsEmpty());
}

TEST_F(EnrollmentTest, MissingArgumentsAreRefused) {
    EnrollmentCardList cards;
    try {
        cards.Add(nullptr);
        FAIL();
    } catch (const classlib::ArgumentException& error) {
        EXPECT_EQ(error.Message(), "Card cannot be Nothing.");
        EXPECT_EQ(error.ParamName(), "Card");
    }
    // This card was never added to the list, so removing it is an error and not a silent no-op.
    EXPECT_THROW(cards.Remove(std::make_shared<EnrollmentCard>()), classlib::ArgumentOutOfRangeException);
    EXPECT_THROW(EnrollmentCardDB::NewEnrollmentCardDB(nullptr), classlib::ArgumentException);
    EnrollmentCard card;
    try {
        card.LoadFrom(nullptr);
        FAIL();
    } catch (const classlib::ArgumentException& error) {
        EXPECT_EQ(error.Message(), "Source cannot be Nothing.");
    }
    // No rows for the enrollment is an ordinary result: an empty list, no exception.
    EXPECT_THAT(EnrollmentCardDB::NewEnrollmentCardDB(database)->GetEnrollmentCards(1), IsEmpty());
}

}  // namespace
}  // namespace qv
