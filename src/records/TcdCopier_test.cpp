/*
 * Runs the copier against an in-memory reader and writer and checks what arrives, what is counted
 * and what is reported. Punches supplies the input, and ProgressView keeps the reported counts.
 * The tests cover a plain copy, a copy through the overrides and a copy that breaks off at a
 * write.
 */
#include "records/TcdCopier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ParameterOverride.h"
#include "records/RecordErrors_test.h"
#include "records/TcdRecordFakes_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::Variant;
using test::ListReader;
using test::RecordingWriter;

// Keeps each reported count in order and ignores the other view calls, so a test can compare the
// whole sequence.
class ProgressView : public IMainView {
  public:
    void WriteLine(const std::vector<Variant>&) override {}
    void WriteText(const std::string&, const std::vector<Variant>&) override {}
    void SetError() override {}
    void ClearError() override {}
    void UpdateProgress(int32_t value) override { progress.push_back(value); }
    std::vector<int32_t> progress;
};

std::vector<TcdRecord> Punches(int count) {
    std::vector<TcdRecord> records;
    for (int i = 1; i <= count; ++i) {
        // Sequence and badge number are both i, which lets a test pick out one employee's punch;
        // the department is null and the job empty, and 0.25 of a day is 06:00.
        records.push_back(NewTcdRecord("7", i, i, Variant::Null(), "", "", "", "I", 45000.0, 0.25));
    }
    return records;
}

TEST(TcdCopierTest, CopiesEveryRecordUnchangedAndReportsTheCount) {
    const auto records = Punches(5);
    const auto reader = std::make_shared<ListReader>(records);
    const auto writer = std::make_shared<RecordingWriter>();
    const auto view = std::make_shared<ProgressView>();
    const auto copier = NewTcdCopier(reader, writer);
    EXPECT_EQ(copier->OverrideService(), nullptr);
    copier->SetUpdateListener(view);
    EXPECT_EQ(copier->UpdateListener(), view);

    copier->Copy();
    ASSERT_EQ(writer->written.size(), 5u);
    for (size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(writer->written[i].Equals(records[i]));
    EXPECT_EQ(copier->CopyCount(), 5);
    EXPECT_THAT(view->progress, testing::ElementsAre(1, 2, 3, 4, 5));
    EXPECT_FALSE(reader->closed);
    EXPECT_FALSE(writer->closed);

    // The count runs on across calls, so a second pass that finds no record must leave it at 5.
    copier->Copy();  // the reader is exhausted
    EXPECT_EQ(writer->written.size(), 5u);
    EXPECT_EQ(copier->CopyCount(), 5);
}

TEST(TcdCopierTest, RecordsPassTheOverridesBeforeTheyAreWritten) {
    test::WorkingFolder folder;
    folder.WriteTextFile(ParameterOverride::kFileName, "assignhomedept=yes\r\nassigndefaultjob=yes\r\n");
    auto employees = std::make_shared<EmployeeInfoMap>();
    // Only badge 2 has an employee entry, so of the three punches just the second, at index 1, can
    // receive department 10 and job "work".
    employees->Add(NewEmployeeInfo(2, 10, "work"));
    const auto writer = std::make_shared<RecordingWriter>();
    TcdCopier copier(std::make_shared<ListReader>(Punches(3)), writer);
    copier.SetOverrideService(
        NewTcdRecordOverrideService(employees, std::make_shared<ParameterOverride>(folder.Path().string())));

    copier.Copy();
    ASSERT_EQ(writer->written.size(), 3u);
    EXPECT_EQ(writer->written[0].Department(), std::nullopt);
    EXPECT_EQ(writer->written[1].Department(), 10);
    EXPECT_EQ(writer->written[1].JobNumber(), "work");
    EXPECT_EQ(writer->written[2].JobNumber(), "");
}

TEST(TcdCopierTest, FailureStopsTheCopyKeepingTheCount) {
    const auto writer = std::make_shared<RecordingWriter>();
    // Two records get through and the write of the third raises error 57, so neither the count nor
    // the view goes past 2.
    writer->failAt = 2;
    const auto view = std::make_shared<ProgressView>();
    TcdCopier copier(std::make_shared<ListReader>(Punches(5)), writer);
    copier.SetUpdateListener(view);
    EXPECT_THAT([&] { copier.Copy(); }, test::RaisesError(57));
    EXPECT_EQ(copier.CopyCount(), 2);
    EXPECT_THAT(view->progress, testing::ElementsAre(1, 2));
}

}  // namespace
}  // namespace qv
