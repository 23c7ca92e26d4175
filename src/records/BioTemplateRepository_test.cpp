/*
 * Runs the repository against the database of a test company. Rows are mostly placed by direct
 * inserts and counted through a separate opening of the database, so that reading, storing and
 * deleting are each checked against something other than the repository itself. Other tests cover
 * PINs in the logs, null columns, a store refused halfway and a missing current company.
 */
#include "records/BioTemplateRepository.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/Globals.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "records/ClockCompany_test.h"

namespace qv {
namespace {

using classlib::Variant;
using test::WorkingFolder;

// Leaves the ID at 0, so Update looks for the row by badge and finger unless the test sets an ID.
BioTemplate Make(int32_t badge, int32_t finger, const std::string& data, const std::string& password = "",
                 int32_t privilege = 0) {
    BioTemplate result;
    result.SetBadgeId(badge);
    result.SetIndex(finger);
    result.SetData(data);
    result.SetPassword(password);
    result.SetPrivilege(privilege);
    return result;
}

class BioTemplateRepositoryTest : public ::testing::Test {
  protected:
    // Goes past the repository and returns the new row's Id. Every column is filled, since a null
    // one would make reading fail.
    int64_t AddRow(int32_t badge, int32_t finger, const std::string& data) {
        return WorkingFolder::Insert(company.database, "Templates",
                                     {{"BadgeId", badge},
                                      {"FingerIndex", finger},
                                      {"Template", data},
                                      {"Pass", ""},
                                      {"Privilege", 0}});
    }
    void AddEmployee(int32_t badge, bool active) {
        // -1 is how Access stores True; GetAll accepts any nonzero value.
        WorkingFolder::Insert(company.database, "Employee Table",
                              {{"Card ID", badge}, {"Active", active ? -1 : 0}});
    }
    // Opens the database anew, so it counts what is really stored.
    int RowCount() {
        return dao::Database::Open(company.database.string())
            ->OpenRecordset("Templates", dao::RecordsetType::Table)
            ->RecordCount();
    }
    static std::vector<std::string> DataOf(const std::vector<BioTemplate>& templates) {
        std::vector<std::string> result;
        for (const auto& t : templates) result.push_back(t.Data());
        return result;
    }

    // Declared before the repository and so destroyed after it: the repository closes its database
    // while the company still exists.
    test::ClockCompany company;
    BioTemplateRepository repository;
};

TEST_F(BioTemplateRepositoryTest, StoredTemplateReadsBackWithAllFields) {
    BioTemplate stored = Make(12345, 3, "AAECAwQF", "4321", 2);
    repository.Update(stored);
    ASSERT_NE(stored.ID(), 0);

    const auto read = repository.GetById(stored.ID());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->ID(), stored.ID());
    EXPECT_EQ(read->BadgeId(), 12345);
    EXPECT_EQ(read->Index(), 3);
    EXPECT_EQ(read->Data(), "AAECAwQF");
    EXPECT_EQ(read->Password(), "4321");
    EXPECT_EQ(read->Privilege(), 2);
}

TEST_F(BioTemplateRepositoryTest, PinsReadFromTheTableNeverReachTheLogs) {
    company.install.SetDebugLogging(true);
    // Inserted directly, not through Make and Update, whose SetPassword would already register the
    // PIN. Only the reading in GetAll can do so here.
    WorkingFolder::Insert(company.database, "Templates",
                          {{"BadgeId", 1}, {"FingerIndex", 0}, {"Template", "T1"}, {"Pass", "80421"}, {"Privilege", 0}});
    AddEmployee(1, true);
    // A session reads the table and traces what it sends, as a clock driver does.
    for (const BioTemplate& t : repository.GetAll()) {
        const std::string trace = "Badge " + std::to_string(t.BadgeId()) + " pass " + t.Password();
        Globals::WriteDebugLog(trace);
        Globals::WriteClockDebugLog("ACME", trace);
        Globals::WriteScreenLog(trace + "\r\n");
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(company.install.folder.File(DebugLog::kFolderName))) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("80421"), std::string::npos) << entry.path();
        // Shows that the line was written with the PIN masked; the check above would also pass if
        // nothing had been logged.
        EXPECT_NE(text.find("Badge 1 pass ****"), std::string::npos) << entry.path();
        ++files;
    }
    // One file for each of the three logs written above; without the count an empty folder would
    // pass.
    EXPECT_EQ(files, 3);
}

TEST_F(BioTemplateRepositoryTest, MissingRowsGiveNoneAndEmptyList) {
    // With a row of another badge present, the empty results come from the search and not from an
    // empty table.
    AddRow(5, 1, "x");
    EXPECT_FALSE(repository.GetById(999).has_value());
    EXPECT_TRUE(repository.GetByBadgeId(6).empty());
}

// Both templates start with ID 0. The first adds the row, the second finds it by badge 12 and
// finger 1 and overwrites it, so both end with the same Id.
TEST_F(BioTemplateRepositoryTest, SameBadgeAndFingerWithoutIdShareOneRow) {
    std::vector<BioTemplate> templates{Make(12, 1, "first"), Make(12, 1, "second")};
    repository.UpdateMany(templates);

    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(DataOf(repository.GetByBadgeId(12)), std::vector<std::string>{"second"});
    EXPECT_NE(templates[0].ID(), 0);
    EXPECT_EQ(templates[0].ID(), templates[1].ID());
}

TEST_F(BioTemplateRepositoryTest, TemplateWithIdReplacesItsRowOrBecomesANewOne) {
    const int64_t row = AddRow(12, 1, "old");

    // Badge 99 and finger 4 match no row, so only the ID can lead to the old one.
    BioTemplate sameRow = Make(99, 4, "moved");
    sameRow.SetID(static_cast<int32_t>(row));
    repository.Update(sameRow);
    EXPECT_EQ(sameRow.ID(), row);
    EXPECT_EQ(repository.GetById(row)->Data(), "moved");
    EXPECT_EQ(repository.GetById(row)->BadgeId(), 99);

    // No row has Id 7, and the row that held badge 12, finger 1 has just moved to badge 99. A
    // second row is added and the template takes its Id in place of 7.
    BioTemplate gone = Make(12, 1, "new");
    gone.SetID(7);
    repository.Update(gone);
    EXPECT_NE(gone.ID(), 7);
    EXPECT_EQ(RowCount(), 2);
    EXPECT_FALSE(repository.GetById(7).has_value());
    EXPECT_EQ(repository.GetById(gone.ID())->Data(), "new");
}

// Badge 200 fails on Active = 0, badge 300 on having no employee at all. Both fingers of badge 100
// stay, in the order they were added.
TEST_F(BioTemplateRepositoryTest, GetAllKeepsOnlyTemplatesOfActiveEmployees) {
    AddEmployee(100, true);
    AddEmployee(200, false);
    AddRow(100, 1, "active-1");
    AddRow(200, 1, "inactive");
    AddRow(300, 1, "no-employee");
    AddRow(100, 2, "active-2");

    EXPECT_EQ(DataOf(repository.GetAll()), (std::vector<std::string>{"active-1", "active-2"}));
}

TEST_F(BioTemplateRepositoryTest, DeletesRemoveOnlyTheirRows) {
    // Badge 1 must outlive both narrower deletes: four rows become two after badge 2 goes, then
    // one after the delete by Id.
    const int64_t keep = AddRow(1, 1, "keep");
    AddRow(2, 1, "a");
    AddRow(2, 2, "b");
    const int64_t byId = AddRow(3, 1, "c");

    repository.DeleteByBadgeId(2);
    EXPECT_TRUE(repository.GetByBadgeId(2).empty());
    EXPECT_EQ(RowCount(), 2);

    repository.DeleteById(static_cast<int32_t>(byId));
    EXPECT_FALSE(repository.GetById(byId).has_value());
    EXPECT_TRUE(repository.GetById(keep).has_value());

    repository.DeleteAll();
    EXPECT_EQ(RowCount(), 0);
}

TEST_F(BioTemplateRepositoryTest, RowWithANullValueFailsToRead) {
    // Template, Pass and Privilege are left out and so are null; the conversion to text or number
    // throws.
    WorkingFolder::Insert(company.database, "Templates", {{"BadgeId", 8}, {"FingerIndex", 1}});
    EXPECT_THROW(repository.GetByBadgeId(8), classlib::Exception);
}

TEST_F(BioTemplateRepositoryTest, UpdateManyStopsAtTheFirstFailureKeepingEarlierRows) {
    // The trigger refuses only an insert whose Template is 'bad', so the first template is stored,
    // the second throws and the third is not tried.
    dao::Database::Open(company.database.string())
        ->Execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON Templates WHEN NEW.Template = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    std::vector<BioTemplate> templates{Make(1, 1, "a"), Make(1, 2, "bad"), Make(1, 3, "c")};

    EXPECT_THROW(repository.UpdateMany(templates), classlib::Exception);
    EXPECT_EQ(DataOf(repository.GetByBadgeId(1)), std::vector<std::string>{"a"});
}

TEST_F(BioTemplateRepositoryTest, NoCurrentCompanyFails) {
    // Must come before the repository's first operation: the path is looked up only when the
    // database is opened, and an open one would go on working.
    Globals::CurrentCompany.reset();
    EXPECT_THROW(repository.GetAll(), classlib::RuntimeError);
}

}  // namespace
}  // namespace qv
