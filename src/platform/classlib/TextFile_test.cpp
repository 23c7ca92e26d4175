/*
 * Exercises the numbered files against real files in a temporary directory of each test's own.
 * Most tests write through TextFile and then read the raw bytes with a separate stream, or place
 * raw bytes first and read them through TextFile, so that an error in one direction can't hide one
 * in the other. Since the table of open files outlives a test, the fixture closes everything
 * afterwards.
 */
#include "platform/classlib/TextFile.h"

#include <gmock/gmock.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace classlib {
namespace {

namespace fs = std::filesystem;

// The process id and the test's name make up the directory name, so that parallel runs don't meet
// in one place.
class TextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("textfile_test_" + std::to_string(::getpid()) + "_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears leftovers of an earlier run that happened to have the same process id.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Must come before the directory is removed, and keeps numbers left open by a failed test
        // from disturbing the next one.
        TextFile::CloseAll();
        fs::remove_all(dir_);
    }
    std::string Bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    fs::path dir_;
};

// Matches a callable that throws a RuntimeError with this number; another exception type, or none,
// fails the match.
auto RaisesError(int number) {
    return testing::Throws<RuntimeError>(testing::Property(&RuntimeError::Number, number));
}

TEST_F(TextFileTest, PrintAndAppendWriteCrLfLines) {
    const fs::path p = dir_ / "out.txt";
    const int n = TextFile::FreeFile();
    TextFile::Open(p, OpenMode::Output, n);
    // The open file holds n, so the next free number is one higher; after the close below, n is
    // free again.
    EXPECT_EQ(TextFile::FreeFile(), n + 1);
    TextFile::PrintLine(n, "first \xE9");
    TextFile::Print(n, "a");
    TextFile::PrintLine(n, "b");
    EXPECT_EQ(Bytes(p), "first \xE9\r\nab\r\n");  // on disk before the close
    TextFile::Close(n);
    EXPECT_EQ(TextFile::FreeFile(), n);

    TextFile::Open(p, OpenMode::Append, n);
    TextFile::PrintLine(n, "third");
    TextFile::Close(n);
    EXPECT_EQ(Bytes(p), "first \xE9\r\nab\r\nthird\r\n");

    // Opening for output and closing without a write is enough to empty the file.
    TextFile::Open(p, OpenMode::Output, n);
    TextFile::Close(n);
    EXPECT_EQ(Bytes(p), "");
}

TEST_F(TextFileTest, WriteFieldsReadBackByInput) {
    const fs::path p = dir_ / "fields.txt";
    TextFile::Open(p, OpenMode::Output, 3);
    // The three dates cover the forms Write can make: date with time, date alone at midnight, and
    // time alone on day zero.
    TextFile::Write(3, {"text, with comma", 42, -1.5, true, false, Variant(), Variant::Null(),
                        DateTimeSerial(2009, 3, 5, 17, 4, 9), DateSerial(2009, 3, 5), TimeSerial(8, 30, 0)});
    TextFile::Write(3, {"second"});
    TextFile::Close(3);
    EXPECT_EQ(Bytes(p),
              "\"text, with comma\",42,-1.5,#TRUE#,#FALSE#,,#NULL#,#2009-03-05 "
              "17:04:09#,#2009-03-05#,#08:30:00#\r\n"
              "\"second\"\r\n");

    TextFile::Open(p, OpenMode::Input, 3);
    const std::vector<Variant> want = {Variant("text, with comma"),
                                       Variant(42),
                                       Variant(-1.5),
                                       Variant(true),
                                       Variant(false),
                                       Variant(),
                                       Variant::Null(),
                                       Variant(DateTimeSerial(2009, 3, 5, 17, 4, 9)),
                                       Variant(DateSerial(2009, 3, 5)),
                                       Variant(TimeSerial(8, 30, 0)),
                                       Variant("second")};
    // Variant equality compares the kind as well as the value, so 42 must return as Long and -1.5
    // as Double. The loop runs past the first line's end because Input takes a line end like a
    // comma.
    for (const Variant& w : want) EXPECT_TRUE(TextFile::Input(3) == w);
    EXPECT_TRUE(TextFile::Eof(3));
    EXPECT_THAT([] { TextFile::Input(3); }, RaisesError(62));
}

TEST_F(TextFileTest, InputReadsBareFieldsAndLfLines) {
    const fs::path p = dir_ / "in.txt";
    // Mixes LF and CR LF, puts blanks around bare and quoted fields and leaves the last line
    // without an end.
    Put(p, "  abc  , 12 ,\"q\"  \nline two\r\n\r\nlast");
    TextFile::Open(p, OpenMode::Input, 1);
    EXPECT_TRUE(TextFile::Input(1) == Variant("abc"));
    EXPECT_TRUE(TextFile::Input(1) == Variant(12));
    EXPECT_TRUE(TextFile::Input(1) == Variant("q"));
    // Input has already consumed the blanks and the LF after "q"; otherwise this call would return
    // a blank rest of the first line.
    EXPECT_EQ(TextFile::LineInput(1), "line two");
    EXPECT_EQ(TextFile::LineInput(1), "");
    EXPECT_FALSE(TextFile::Eof(1));
    EXPECT_EQ(TextFile::LineInput(1), "last");
    EXPECT_TRUE(TextFile::Eof(1));
    // The length counts all bytes placed above, line ends included, and doesn't depend on how far
    // reading has gone.
    EXPECT_EQ(TextFile::Lof(1), 35);
    EXPECT_THAT([] { TextFile::LineInput(1); }, RaisesError(62));
}

TEST_F(TextFileTest, BinaryPutAndGet) {
    const fs::path p = dir_ / "bin.dat";
    TextFile::Open(p, OpenMode::Binary, 2);
    // The length is passed explicitly because the zero byte would end the text otherwise.
    TextFile::Put(2, std::string("\x01\x00\xFF", 3));
    // After the Put the position is 3, equal to the file's length.
    EXPECT_TRUE(TextFile::Eof(2));
    TextFile::Close(2);
    TextFile::Open(p, OpenMode::Binary, 2);
    EXPECT_EQ(TextFile::Lof(2), 3);
    // Reopening puts the position back to 0, and a request for more than is there returns just the
    // 3 bytes.
    EXPECT_EQ(TextFile::Get(2, 10), std::string("\x01\x00\xFF", 3));
}

// Cutting an output or append file back keeps it open, writing at the new end.
TEST_F(TextFileTest, TruncateCutsBackAndWritingGoesOnAtTheEnd) {
    for (const OpenMode mode : {OpenMode::Output, OpenMode::Append}) {
        const fs::path p = dir_ / "cut.txt";
        // Empties the file left by the previous round, as Append would otherwise add to its "ad".
        Put(p, "");
        const int n = TextFile::FreeFile();
        TextFile::Open(p, mode, n);
        TextFile::Print(n, "abc");
        TextFile::Truncate(n, 1);
        TextFile::Print(n, "d");
        // "abc" cut to one byte leaves "a", and the next write must land right behind it: neither
        // at offset 3 nor over the "a".
        EXPECT_EQ(Bytes(p), "ad") << static_cast<int>(mode);
        TextFile::Close(n);
    }
    const int n = TextFile::FreeFile();
    // n is free but not open, so the number itself is the error; once a binary file holds it, the
    // mode is.
    EXPECT_THAT([&] { TextFile::Truncate(n, 0); }, RaisesError(52));
    TextFile::Open(dir_ / "bin.dat", OpenMode::Binary, n);
    EXPECT_THAT([&] { TextFile::Truncate(n, 0); }, RaisesError(54));
}

TEST_F(TextFileTest, RuntimeErrors) {
    const fs::path p = dir_ / "x.txt";
    EXPECT_THAT([&] { TextFile::Open(dir_ / "missing.txt", OpenMode::Input, 1); }, RaisesError(53));
    // A folder exists but is no regular file, hence 75 and not 53.
    EXPECT_THAT([&] { TextFile::Open(dir_, OpenMode::Input, 1); }, RaisesError(75));
    EXPECT_THAT([&] { TextFile::Open(dir_ / "no" / "x.txt", OpenMode::Output, 1); }, RaisesError(76));
    EXPECT_THAT([&] { TextFile::Open(p, OpenMode::Output, 0); }, RaisesError(52));
    EXPECT_THAT([] { TextFile::PrintLine(9, "x"); }, RaisesError(52));
    EXPECT_THAT([] { TextFile::Close(9); }, RaisesError(52));
    EXPECT_THAT([] { TextFile::Eof(9); }, RaisesError(52));
    TextFile::Open(p, OpenMode::Output, 1);
    EXPECT_TRUE(TextFile::IsOpen(1));
    // The number is what counts as taken here: 55 is raised before the path is looked at.
    EXPECT_THAT([&] { TextFile::Open(p, OpenMode::Append, 1); }, RaisesError(55));
    EXPECT_THAT([] { TextFile::LineInput(1); }, RaisesError(54));
    TextFile::Close(1);
    // The same file now opens for input, because the output open above created it.
    TextFile::Open(p, OpenMode::Input, 1);
    EXPECT_THAT([] { TextFile::PrintLine(1, "x"); }, RaisesError(54));
    TextFile::CloseAll();
    EXPECT_FALSE(TextFile::IsOpen(1));
}

}  // namespace
}  // namespace classlib
