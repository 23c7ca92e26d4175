/*
 * Writes parameter files into a working folder, reads them with ParameterFile and compares the
 * resulting Globals, gathered in a Snapshot, with the expected values. Read fills the static
 * Globals but returns the company name, so a Snapshot needs both. Read also remembers a damaged
 * file until a Write has copied it aside, which makes the order of Read, Damage and Write matter
 * in these tests. The fixture saves the Globals before each test and puts them back afterwards.
 */
#include "session/ParameterFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "core/Company.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "platform/classlib/Variant.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::Variant;
using test::WorkingFolder;

// The settings as one comparable value.
struct Snapshot {
    // The company is the last member here but the tenth field in the file. Take, kDefaults and the
    // expected values are filled by position, so a new member has to be added to each of them in
    // the same place.
    int32_t port, method, autoStart;
    Variant begin, end;
    std::string init, version;
    int32_t pause0, pause1, count, type;
    double lan;
    bool shutdown;
    std::string company;
    bool operator==(const Snapshot&) const = default;
};

// Call it after Read has returned, since it copies the Globals as they are at that moment.
Snapshot Take(const std::string& company) {
    return {Globals::CommPort,       Globals::ConnectionType,
            Globals::AutoStartMode,  Globals::BeginTime,
            Globals::EndTime,        Globals::InitString,
            Globals::VersionControl, Globals::PauseSec[0],
            Globals::PauseSec[1],    Globals::TerminalCount,
            Globals::TerminalType,   Globals::LANmsDelay,
            Globals::AutoShutdown,   company};
}

// Repeats the values of ApplyDefaults, so a changed default has to be changed here too. The delay
// 1.1 is compared exactly, which works because both sides come from the same literal.
const Snapshot kDefaults{
    2, 4, 1, Variant("NONE"), Variant("NONE"), "ATE1Q0V1X4S0=1", "Quorivel 3.0", 1, 1, 4, 5, 1.1, false, ""};

// Binary mode keeps line ends as they are, so a backup can be compared byte for byte. A file that
// cannot be opened gives an empty text.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ParameterFileTest : public ::testing::Test {
  protected:
    void SetUp() override { saved = Take(""); }
    // Runs even when an ASSERT ends the test early, so changed Globals do not reach the next test.
    // The current company is cleared, not restored.
    void TearDown() override {
        // Back to what the other tests expect.
        Globals::CommPort = saved.port;
        Globals::ConnectionType = saved.method;
        Globals::AutoStartMode = saved.autoStart;
        Globals::BeginTime = saved.begin;
        Globals::EndTime = saved.end;
        Globals::InitString = saved.init;
        Globals::VersionControl = saved.version;
        Globals::PauseSec = {saved.pause0, saved.pause1};
        Globals::TerminalCount = saved.count;
        Globals::TerminalType = saved.type;
        Globals::LANmsDelay = saved.lan;
        Globals::AutoShutdown = saved.shutdown;
        Globals::CurrentCompany.reset();
    }
    // Uses the same file name each time, so a later call replaces the earlier file and the backup
    // name stays the same.
    Snapshot ReadText(const std::string& text) {
        const auto file = folder.WriteTextFile("qvcomm.dta", text);
        const std::string company = ParameterFile::Read(file);
        return Take(company);
    }
    Snapshot saved{};
    WorkingFolder folder;
};

TEST_F(ParameterFileTest, MissingFileGivesEveryDefault) {
    // Differs from the default 2, so a port left untouched by Read would show.
    Globals::CommPort = 7;
    const std::string company = ParameterFile::Read(folder.File("none.dta"));
    EXPECT_EQ(Take(company), kDefaults);
}

TEST_F(ParameterFileTest, CompleteFileIsTakenUnchangedEvenWithZerosAndEmptyTexts) {
    // Defaults are filled in only after a failed read. Here all 14 fields convert, so port 0 stays
    // 0 instead of becoming 2, and the empty begin time does not become NONE.
    const auto read = ReadText("0,2,3,\"\",\"5:00 PM\",\"\",\"Quorivel 2.5\",0,7,\"Acme\",0,1,0,#TRUE#\r\n");
    EXPECT_EQ(read, (Snapshot{0, 2, 3, Variant(""), Variant("5:00 PM"), "", "Quorivel 2.5", 0, 7, 0, 1, 0.0,
                              true, "Acme"}));
}

TEST_F(ParameterFileTest, MissingFileIsNoDamage) {
    // Opening fails here as well, but Read records damage only if the path exists, so the Write
    // below has nothing to keep.
    ParameterFile::Read(folder.File("none.dta"));
    EXPECT_EQ(ParameterFile::Damage(), "");
    ASSERT_TRUE(ParameterFile::Write(folder.File("none.dta")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("none.dta.bak")));
}

TEST_F(ParameterFileTest, AFileThatCannotBeReadWholeGivesOnlyDefaultsAndIsKeptAtTheNextSave) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // A field is counted once it is taken and before it is converted. "many" is therefore reported
    // as field 11 itself, while a file that ends during the seventh read is reported as ending
    // after field 6.
    const Case cases[] = {
        // Cut short inside the initialisation string: nothing of it is used.
        {"1,1,2,\"8:00 AM\",\"\",\"ATE1Q0V1X", "it ends after field 6 of 14"},
        {"1,0,2,\"8:00 AM\",\"\",\"AT&F\",\"V\",0,3,\"Acme\",6,2,0.5\n", "it ends after field 13 of 14"},
        {"3,1,2,\"8:00 AM\",\"9:00 PM\",\"AT\",\"V\",5,6,\"Acme\",\"many\",2,0.5,#TRUE#\r\n",
         "field 11 of 14 is not valid"},
        {"#NULL#,1,2\r\n", "field 1 of 14 is not valid"},
        {"", "it is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto path = folder.File("qvcomm.dta");
        // The defaults include an empty company: the "Acme" already read in the second and third
        // texts is dropped with the rest.
        EXPECT_EQ(ReadText(c.text), kDefaults);
        EXPECT_EQ(ParameterFile::Damage(),
                  "The parameter file " + path.string() + " could not be read: " + c.reason +
                      ". Every communication setting is at its default; check them in Setup. Saving there "
                      "keeps the damaged file as " + path.string() + ".bak.");
        // The copy has to be made before the file is opened for output, as both use the same path;
        // the backup then still holds the damaged text.
        ASSERT_TRUE(ParameterFile::Write(path));
        EXPECT_EQ(ReadFile(folder.File("qvcomm.dta.bak")), c.text);
        EXPECT_EQ(ParameterFile::Damage(), "");
        std::filesystem::remove(folder.File("qvcomm.dta.bak"));
        // A second save has nothing more to keep.
        ASSERT_TRUE(ParameterFile::Write(path));
        EXPECT_FALSE(std::filesystem::exists(folder.File("qvcomm.dta.bak")));
    }
    // Something that is no file at all under the name.
    std::filesystem::remove(folder.File("qvcomm.dta"));
    // A directory exists but cannot be read as a file, so it counts as damage and not as missing.
    // The error text of the system follows the checked words, hence the substring.
    std::filesystem::create_directory(folder.File("qvcomm.dta"));
    EXPECT_EQ(Take(ParameterFile::Read(folder.File("qvcomm.dta"))), kDefaults);
    EXPECT_THAT(ParameterFile::Damage(), ::testing::HasSubstr("it cannot be read"));
}

TEST_F(ParameterFileTest, WrittenFileReadsBackTheSame) {
    auto company = std::make_shared<Company>();
    // The comma in the name shows that quoting keeps it one field.
    company->Initialize("Acme, Inc.", Variant(), "ACME", folder.Path().string(), classlib::OleDate(45292.0),
                        "Weekly", classlib::OleDate(0.0), 0);
    Globals::CurrentCompany = company;
    // Port 3, terminal type 1 and delay 0.5 differ from the defaults 2, 5 and 1.1, so a Read that
    // fell back to defaults could not pass.
    Globals::CommPort = 3;
    Globals::ConnectionType = 1;
    Globals::AutoStartMode = 2;
    Globals::BeginTime = Variant("8:00 AM");
    Globals::EndTime = Variant("NONE");
    Globals::InitString = "ATE1Q0V1X4S0=1&D2";
    Globals::VersionControl = "Quorivel 3.0";
    Globals::PauseSec = {2, 5};
    Globals::TerminalCount = 12;
    Globals::TerminalType = 1;
    Globals::LANmsDelay = 0.5;
    Globals::AutoShutdown = true;
    const Snapshot written = Take("Acme, Inc.");

    const auto file = folder.File("qvcomm.dta");
    ASSERT_TRUE(ParameterFile::Write(file));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "3,1,2,\"8:00 AM\",\"NONE\",\"ATE1Q0V1X4S0=1&D2\",\"Quorivel 3.0\",2,5,\"Acme, "
              "Inc.\",12,1,0.5,#TRUE#\r\n");

    // Changed after the save, so the comparison holds only if Read brings back 3 and 0.5 from the
    // file.
    Globals::CommPort = 0;
    Globals::LANmsDelay = 9;
    const std::string name = ParameterFile::Read(file);
    EXPECT_EQ(Take(name), written);
}

TEST_F(ParameterFileTest, WithoutCompanyTheNameIsEmptyAndTheFieldsAfterItSurvive) {
    // The terminal type is field 12, two after the company. Were the empty name left out, the
    // later fields would move up by one and 3 would not come back.
    Globals::TerminalType = 3;
    Globals::AutoShutdown = true;
    const auto file = folder.File("qvcomm.dta");
    ASSERT_TRUE(ParameterFile::Write(file));
    EXPECT_EQ(ParameterFile::Read(file), "");
    EXPECT_EQ(Globals::TerminalType, 3);
    EXPECT_TRUE(Globals::AutoShutdown);
}

TEST_F(ParameterFileTest, FileThatCannotBeOpenedIsReportedAndNothingIsWritten) {
    MessageBoxRecorder boxes;
    // The folder "missing" is never created, so opening for output fails with error 76 before
    // anything is written.
    const auto path = folder.File("missing/qvcomm.dta");
    EXPECT_FALSE(ParameterFile::Write(path));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt,
              "Could not open parameter file " + path.string() + "\r\nCheck FILES setting in CONFIG.SYS");
    EXPECT_EQ(boxes.Shown()[0].title, "System Error 76: Path not found");
    EXPECT_EQ(boxes.Shown()[0].style, MessageBox::Exclamation);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ParameterFilePath, IsTheExecutableNameWithDtaBesideIt) {
    const auto path = ParameterFile::DefaultPath();
    // The name comes from the running executable, here the test program, so renaming that program
    // changes the expected name.
    EXPECT_EQ(path.filename(), "qv_session_test.dta");
}

}  // namespace
}  // namespace qv
