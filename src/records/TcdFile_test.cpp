#include <gmock/gmock.h>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "records/RecordErrors_test.h"
#include "records/TcdFileReader.h"
#include "records/TcdFileWriter.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using classlib::DateSerial;
using classlib::OpenMode;
using classlib::TextFile;
using classlib::TimeSerial;
using classlib::Variant;
using test::RaisesError;

class TcdFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("tcdfile_test_" + std::to_string(::getpid()) + "_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "0302000A.TCD";
    }
    void TearDown() override {
        TextFile::CloseAll();
        fs::remove_all(dir_);
    }
    std::string Bytes() {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::vector<TcdRecord> ReadAll() {
        auto reader = NewTcdFileReader(path_);
        std::vector<TcdRecord> records;
        while (reader->Read()) records.push_back(*reader->Record());
        EXPECT_EQ(reader->Record(), nullptr);
        return records;
    }

    static TcdRecord Punch(int32_t badge) {
        return NewTcdRecord("0", 2, badge, Variant::Null(), "", "", "", "I",
                            Variant(DateSerial(2009, 10, 20)), Variant(TimeSerial(12, 24, 0)),
                            Variant::Null(), Variant::Null(), Variant::Null(), "1");
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(TcdFileTest, OwnFileIsWrittenQuotedWithCrLfAndReadsBackEqual) {
    auto writer = NewTcdFileWriter(path_, false);
    writer->WriteRecord(Punch(12));
    writer->WriteRecord(Punch(13));
    writer->CloseWriter();
    writer->CloseWriter();
    EXPECT_EQ(writer->FileNumber(), 0);
    EXPECT_THAT([&] { writer->WriteRecord(Punch(14)); }, RaisesError(52));

    const std::string line = R"("0","2","12","","","","","I","2009/10/20","12:24","","","","1")";
    EXPECT_EQ(Bytes(),
              line + "\r\n" + R"("0","2","13","","","","","I","2009/10/20","12:24","","","","1")" + "\r\n");
    const auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].Equals(Punch(12)));
    EXPECT_TRUE(records[1].Equals(Punch(13)));
}

TEST_F(TcdFileTest, AppendKeepsTheLinesOutputReplacesThem) {
    NewTcdFileWriter(path_, true)->WriteRecord(Punch(1));  // created when missing; closed when dropped
    NewTcdFileWriter(path_, true)->WriteRecord(Punch(2));
    EXPECT_EQ(ReadAll().size(), 2u);
    NewTcdFileWriter(path_, false)->WriteRecord(Punch(3));
    const auto records = ReadAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].BadgeId(), 3);
    EXPECT_FALSE(TextFile::IsOpen(1));
}

TEST_F(TcdFileTest, WriterOnCallersFileLeavesItOpen) {
    const int number = TextFile::FreeFile();
    TextFile::Open(path_, OpenMode::Output, number);
    {
        auto writer = NewTcdFileWriter(number);
        writer->WriteRecord(Punch(1));
        writer->CloseWriter();
        EXPECT_TRUE(TextFile::IsOpen(number));
        EXPECT_EQ(writer->FileNumber(), number);
        TextFile::PrintLine(number, "caller's own line");
        writer->WriteRecord(Punch(2));  // still goes to the caller's file
    }
    EXPECT_TRUE(TextFile::IsOpen(number));
    TextFile::Close(number);
    EXPECT_THAT(Bytes(), testing::HasSubstr("\r\ncaller's own line\r\n\"0\",\"2\",\"2\""));

    auto writer = NewTcdFileWriter(number);
    EXPECT_THAT([&] { writer->WriteRecord(Punch(3)); }, RaisesError(52));
}

// The records of one punch go in one write, line for line as one write each;
// a file that is gone takes none of them.
TEST_F(TcdFileTest, RecordsOfOnePunchAreWrittenTogether) {
    const int number = TextFile::FreeFile();
    TextFile::Open(path_, OpenMode::Output, number);
    auto writer = NewTcdFileWriter(number);
    writer->WriteRecord(Punch(1));
    writer->WriteRecord(Punch(2));
    const std::string separately = Bytes();
    TextFile::Close(number);
    TextFile::Open(path_, OpenMode::Output, number);
    writer->WriteRecords({Punch(1), Punch(2)});
    writer->WriteRecords({});
    EXPECT_EQ(Bytes(), separately);
    TextFile::Close(number);
    EXPECT_THAT([&] { writer->WriteRecords({Punch(3), Punch(4)}); }, RaisesError(52));
    EXPECT_EQ(Bytes(), separately);
}

// A disk that fills during the write of a punch takes part of its lines: the
// file is cut back to the punches before it, and it still takes the next one.
TEST_F(TcdFileTest, APunchPartlyWrittenOnAFullDiskIsCutBack) {
    const int number = TextFile::FreeFile();
    TextFile::Open(path_, OpenMode::Append, number);
    auto writer = NewTcdFileWriter(number);
    writer->WriteRecord(Punch(1));
    const std::string before = Bytes();

    // The file may grow by half a line: the first line of the punch goes in part.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    small.rlim_cur = before.size() * 3 / 2;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        writer->WriteRecords({Punch(2), Punch(3)});
    } catch (const std::exception&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(raised);
    EXPECT_EQ(Bytes(), before);
    writer->WriteRecords({Punch(4), Punch(5)});
    ASSERT_EQ(ReadAll().size(), 3u);
    EXPECT_EQ(ReadAll()[1].BadgeId(), 4);
}

// Before a clock is cleared the session puts the punch file on the disk
// through the writer it holds; a file the sync cannot reach raises, naming it,
// so the clock keeps its punches.
TEST_F(TcdFileTest, WriterPutsTheCallersFileOnTheDiskOrSaysWhyNot) {
    const int number = TextFile::FreeFile();
    TextFile::Open(path_, OpenMode::Append, number);
    std::shared_ptr<ITcdWriter> writer = NewTcdFileWriter(number);
    writer->WriteRecord(Punch(1));
    EXPECT_NO_THROW(writer->SyncToDisk());
    fs::remove(path_);
    try {
        writer->SyncToDisk();
        ADD_FAILURE() << "no error";
    } catch (const classlib::IOException& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr(path_.string()));
    }
}

TEST_F(TcdFileTest, ReaderTakesBareQuotedMixedFieldsAndLfEnds) {
    Put("0,2,12,,,,,I,2009/10/20,12:24,,,,1\n"
        " \"0\" ,2,\"12\",,,,,\"I\",2009/10/20,\"12:24\",,,,\"1\"\r\n"
        "\r\n"            // a blank line between records is passed over
        "0,2,12,,,,,I\n"  // a line end ends a field, so a record may span lines
        "2009/10/20,12:24,,,,1\r\n"
        "\"0\",2,12,,\"a,b\",,,I,,,,,,1\r\n");
    auto reader = NewTcdFileReader(path_);
    EXPECT_EQ(reader->Record(), nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader->Read()) << i;
        EXPECT_TRUE(reader->Record()->Equals(Punch(12))) << reader->Record()->ToTcdString(0);
    }
    ASSERT_TRUE(reader->Read());
    EXPECT_EQ(reader->Record()->JobNumber(), "a,b");
    const auto last = reader->Record();
    EXPECT_EQ(reader->Record(), last);
    EXPECT_FALSE(reader->Read());
    EXPECT_EQ(reader->Record(), nullptr);
    EXPECT_FALSE(reader->Read());
    reader->CloseReader();
    reader->CloseReader();
    EXPECT_THAT([&] { reader->Read(); }, RaisesError(52));
}

TEST_F(TcdFileTest, ReaderFailures) {
    EXPECT_THAT([&] { NewTcdFileReader(dir_ / "missing.tcd"); }, RaisesError(53));

    Put("");
    EXPECT_TRUE(ReadAll().empty());

    // The file ends inside the second record: the first stays current.
    Put("0,2,12,,,,,I,2009/10/20,12:24,,,,1\r\n0,2,13,,,,\r\n");
    auto reader = NewTcdFileReader(path_);
    ASSERT_TRUE(reader->Read());
    EXPECT_THAT([&] { reader->Read(); }, RaisesError(62));
    EXPECT_EQ(reader->Record()->BadgeId(), 12);
    reader->CloseReader();

    Put("0,2,99999999999,,,,,I,,,,,,1\r\n");
    EXPECT_THAT([&] { ReadAll(); }, RaisesError(6));
    Put("0,2,1,1000000000,,,,I,,,,,,1\r\n");
    EXPECT_THROW(ReadAll(), classlib::ArgumentException);
    // Unlike the line parser, the file reader takes no keypad letters or packed dates.
    Put("0,2,12AB,,12345678901234,,,I,091020,1224,,,,1\r\n");
    const auto records = ReadAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ToTcdString(0), "0,2,12,,12345678901234,,,I,,,,,,1");
}

}  // namespace
}  // namespace qv
