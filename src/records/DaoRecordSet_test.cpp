/*
 * Runs the record set wrapper against a clock database file made for each test, with employees 101
 * and 102 already in it. Reading tests open a forward-only query through Open, while the adding
 * test opens the table itself and then checks the stored rows with a second query.
 */
#include "records/DaoRecordSet.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::Variant;

class DaoRecordSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto file = folder_.MakeClockDatabase("ACME");
        test::WorkingFolder::Insert(file, "Employee Table", {{"Card ID", 101}, {"Home Department", 7}});
        test::WorkingFolder::Insert(file, "Employee Table", {{"Card ID", 102}});
        db_ = dao::Database::Open(file.string());
    }

    std::unique_ptr<DaoRecordSet> Open(const std::string& sql) {
        return NewDaoRecordSet(db_->OpenRecordset(sql, dao::RecordsetType::ForwardOnly));
    }

    test::WorkingFolder folder_;
    std::shared_ptr<dao::Database> db_;
};

TEST_F(DaoRecordSetTest, AbsentRecordSetIsRefused) {
    try {
        NewDaoRecordSet(nullptr);
        FAIL() << "no failure";
    } catch (const classlib::ArgumentNullException& e) {
        EXPECT_EQ(e.Message(), "rs cannot be Nothing.");
        EXPECT_EQ(e.ParamName(), "rs");
    }
}

TEST_F(DaoRecordSetTest, ReadsRowsByFieldName) {
    std::unique_ptr<IRecordSet> rs =
        Open("SELECT [Card ID], [Home Department] FROM [Employee Table] ORDER BY [Card ID]");
    EXPECT_EQ(rs->RecordCount(), 2);
    ASSERT_FALSE(rs->Eof());
    // The column is "Card ID"; the lower-case name shows that case does not matter in a lookup.
    EXPECT_EQ(rs->Field("card id"), Variant(101));
    EXPECT_EQ(rs->Field("Home Department"), Variant(7));
    rs->MoveNext();
    ASSERT_FALSE(rs->Eof());
    // Position 0 is "Card ID", the first column of the SELECT.
    EXPECT_EQ(rs->Field(0), Variant(102));
    // Employee 102 was inserted without a home department, so the field is null rather than 0.
    EXPECT_TRUE(rs->Field("Home Department").IsNull());
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    rs->CloseRecordSet();
    // The engine's failures pass through unchanged.
    try {
        // The wrapper still holds the closed set, so this call reaches the engine and comes back
        // as its error 3420.
        rs->Field("Card ID");
        FAIL() << "no failure";
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 3420);
    }
}

TEST_F(DaoRecordSetTest, EmptyQueryIsAtEndAtOnce) {
    auto rs = Open("SELECT [Card ID] FROM [Employee Table] WHERE [Card ID] = 999");
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(rs->RecordCount(), 0);
}

TEST_F(DaoRecordSetTest, AddsAndCancelsRows) {
    auto rs = NewDaoRecordSet(db_->OpenRecordset("Employee Table", dao::RecordsetType::Table));
    rs->AddNew();
    rs->SetField("Card ID", 103);
    rs->SetField("Name", "Ann Lee");
    // Reads the values back before Update, while the row is still being added.
    EXPECT_EQ(rs->Field("Card ID"), Variant(103));
    EXPECT_EQ(rs->Field("name"), Variant("Ann Lee"));
    rs->Update();
    rs->AddNew();
    rs->SetField("Card ID", 104);
    rs->CancelUpdate();
    EXPECT_THROW(rs->Field("Missing"), classlib::RuntimeError);
    rs->CloseRecordSet();

    // The condition would also find 104, so a count of 1 shows that CancelUpdate dropped that row
    // and Update kept 103.
    auto check = Open("SELECT [Name] FROM [Employee Table] WHERE [Card ID] >= 103");
    EXPECT_EQ(check->RecordCount(), 1);
    EXPECT_EQ(check->Field("Name"), Variant("Ann Lee"));
}

}  // namespace
}  // namespace qv
