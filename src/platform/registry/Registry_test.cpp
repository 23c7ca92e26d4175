/*
 * Exercises the registry against real files, through its calls and by comparing the bytes written.
 * Each fixture test points `reg` at a file in a fresh temporary folder, which TearDown removes
 * with its contents. The last test has no fixture; it changes environment variables of the process
 * and sets them again at the end.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace registry {
namespace {

namespace fs = std::filesystem;

const std::string kQuorivel = "SOFTWARE\\Tarnwik Time Systems\\Quorivel";
// Built from kQuorivel, so it must stay below it: globals of one file initialise in order.
const std::string kInstall = kQuorivel + "\\3.0\\Install Data";

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and
        // `pattern` holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "qvcomm-registry-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string FileText() const {
        // Binary mode, so the carriage returns are part of the comparison.
        std::ifstream in(reg.Path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
    Registry reg{fs::path()};  // replaced in each test
};

TEST_F(RegistryTest, RoundTripsValuesIgnoringCaseOfKeysAndNames) {
    reg = Registry(folder / "sub" / "registry.ini");  // the folder is made when first written
    // Neither folder nor file exists yet; reading must cope with that and find nothing.
    EXPECT_FALSE(reg.KeyExists(kQuorivel));
    EXPECT_FALSE(reg.GetString(kQuorivel, "CurrentVersion"));

    reg.SetString(kQuorivel, "CurrentVersion", "3.1");
    reg.SetString(kInstall, "DataDir", "C:\\Data\\");
    reg.SetDword(kInstall, "Port", 10);
    // Differs in case and ends in a backslash, yet must replace "3.1" without adding a section.
    // The file text below keeps the first spelling.
    reg.SetString("software\\tarnwik time systems\\QUORIVEL\\", "currentversion", "3.2");  // same value

    EXPECT_EQ(reg.GetString(kQuorivel, "CURRENTVERSION"), "3.2");
    EXPECT_EQ(reg.GetString(kInstall, "DataDir"), "C:\\Data\\");
    EXPECT_EQ(reg.GetDword(kInstall, "port"), 10u);
    EXPECT_EQ(reg.GetString(kInstall, "Port"), "10");
    EXPECT_EQ(reg.GetString(kInstall, "ProgramDir", "/opt/qv"), "/opt/qv");
    // Text that is no number gives nothing instead of 0.
    EXPECT_FALSE(reg.GetDword(kInstall, "DataDir"));

    EXPECT_EQ(FileText(),
              "[SOFTWARE\\Tarnwik Time Systems\\Quorivel]\r\nCurrentVersion=3.2\r\n\r\n"
              "[SOFTWARE\\Tarnwik Time Systems\\Quorivel\\3.0\\Install Data]\r\nDataDir=C:\\Data\\\r\n"
              "Port=dword:0000000a\r\n\r\n");
    // Counts the registry file alone; a temporary file left behind would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "sub"), fs::directory_iterator()),
              1);  // no temp file left
}

TEST_F(RegistryTest, EnumeratesAndDeletes) {
    reg = Registry(folder / "registry.ini");
    reg.SetString(kInstall, "ProgramDir", "/opt/qv");
    reg.SetString(kInstall, "DataDir", "/srv/qv");
    reg.SetString(kQuorivel + "\\4.0\\Install Data", "DataDir", "/srv/qv4");
    reg.CreateKey(kQuorivel + "\\3.0\\Empty");

    EXPECT_TRUE(reg.KeyExists("software\\tarnwik time systems"));  // a key with keys only below it
    // "3.0" has two sections below it, "Install Data" and "Empty", but must be listed once.
    EXPECT_EQ(reg.EnumKeys(kQuorivel), (std::vector<std::string>{"3.0", "4.0"}));
    EXPECT_EQ(reg.EnumKeys(kQuorivel + "\\3.0"), (std::vector<std::string>{"Install Data", "Empty"}));
    EXPECT_EQ(reg.EnumValues(kInstall), (std::vector<std::string>{"ProgramDir", "DataDir"}));

    EXPECT_TRUE(reg.DeleteValue(kInstall, "programdir"));
    EXPECT_FALSE(reg.DeleteValue(kInstall, "programdir"));
    EXPECT_EQ(reg.EnumValues(kInstall), (std::vector<std::string>{"DataDir"}));

    // Takes both sections under 3.0 along, while its sibling 4.0 keeps its value.
    reg.DeleteKey(kQuorivel + "\\3.0");
    EXPECT_FALSE(reg.KeyExists(kInstall));
    EXPECT_EQ(reg.GetString(kQuorivel + "\\4.0\\Install Data", "DataDir"), "/srv/qv4");
}

TEST_F(RegistryTest, ReadsHandWrittenFiles) {
    reg = Registry(folder / "registry.ini");
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the first read. It has LF line ends, backslashes around a key, blanks around
    // '=', a line without '=' and an empty value.
    std::ofstream(reg.Path())
        << "; made by hand\n[\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\]\nCOM2 = /dev/ttyUSB0\n"
           "junk line\nCOM3=\n[Numbers]\nPlain=42\nHex=dword:FFFFFFFF\nBad=dword:xyz\n";
    EXPECT_EQ(reg.GetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "com2"), "/dev/ttyUSB0");
    EXPECT_EQ(reg.GetDword("Numbers", "Plain"), 42u);
    EXPECT_EQ(reg.GetDword("Numbers", "Hex"), 0xFFFFFFFFu);
    EXPECT_FALSE(reg.GetDword("Numbers", "Bad"));

    struct Case {
        int port;
        std::string device;
    };
    // Port 2 is mapped, port 1 has no entry, port 3 has an empty one and falls back to ttyS2, and
    // port 0 is out of range.
    for (const Case& c : {Case{2, "/dev/ttyUSB0"}, Case{1, "/dev/ttyS0"}, Case{3, "/dev/ttyS2"}, Case{0, ""}})
        EXPECT_EQ(DevicePathForPort(c.port, reg), c.device) << c.port;
}

TEST(RegistryPathTest, ComesFromTheEnvironmentElseTheUsersConfigFolder) {
    const char* saved = getenv("QVCOMM_REGISTRY");
    // Copied into strings because later setenv calls may invalidate what getenv returned.
    std::string keep = saved ? saved : "";
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("QVCOMM_REGISTRY", "/tmp/x/registry.ini", 1);
    EXPECT_EQ(Registry::DefaultPath(), fs::path("/tmp/x/registry.ini"));
    // Has to go first, since it takes precedence over HOME.
    unsetenv("QVCOMM_REGISTRY");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(Registry::DefaultPath(), fs::path(getenv("HOME")) / ".config/qvcomm/registry.ini");
    setenv("HOME", home.c_str(), 1);
    if (saved) setenv("QVCOMM_REGISTRY", keep.c_str(), 1);
}

}  // namespace
}  // namespace registry
