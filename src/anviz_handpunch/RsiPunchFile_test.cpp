#include "anviz_handpunch/RsiPunchFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "platform/classlib/Paths.h"
#include "records/HostImport_test.h"
#include "records/TransferFiles.h"

// What this test program puts on the disk, while `recording`: every sync
// reaches the system through these two calls.
namespace {
bool recording = false;
std::vector<std::string> synced;

int Synced(const char* call, int fd) {
    using Sync = int (*)(int);
    const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, call));
    const int result = real(fd);
    if (recording && result == 0) {
        std::error_code ec;
        synced.push_back(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string());
    }
    return result;
}
}  // namespace

extern "C" int fsync(int fd) {
    return Synced("fsync", fd);
}
extern "C" int fdatasync(int fd) {
    return Synced("fdatasync", fd);
}

namespace qv {
namespace {

namespace fs = std::filesystem;

class RsiPunchFileTest : public test::HostImport<3> {
  protected:
    ~RsiPunchFileTest() override { recording = false; }
    fs::path Work() const { return fs::path(Globals::GetWorkingDirectory()); }
    static void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    bool WasSynced(const fs::path& path) const {
        const std::string wanted = fs::weakly_canonical(path).string();
        for (const std::string& each : synced)
            if (each == wanted) return true;
        return false;
    }
};

// The clock's punch folder made for the first punch is on the disk in the
// folder that holds it; the punch's line goes on the disk when it is to wait.
TEST_F(RsiPunchFileTest, ANewPunchFolderAndAPunchThatWaitsAreOnTheDisk) {
    const fs::path folder = Work() / "ACME";
    fs::remove_all(folder);
    RsiPunchFile punches;
    synced.clear();
    recording = true;
    punches.Hold().keep("\"1\",\"\",\"12345\"\r\n");
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(WasSynced(Work())) << "the folder holding " << folder;

    punches.Hold().secure();
    recording = false;
    EXPECT_TRUE(WasSynced(punches.File()));
    EXPECT_TRUE(WasSynced(folder));
}

// A kill may stop a punch's move from its file to BADPUNCH.TXT after any
// step: the next session finishes it from the note beside the file, so the
// punch is in the file (for the recovery) or in BADPUNCH.TXT, once.
TEST_F(RsiPunchFileTest, TheNextSessionFinishesAMoveToBadPunchThatAKillCutShort) {
    const std::string line = "\"ACME\",\"1\",\"12345\",\"\",\"\",\"\",\"\",\"I\",\"10/20/2009\",\"12:24\"";
    const std::string record = "\"1\",\"\",\"12345\"\r\n";
    struct Case {
        const char* name;
        bool cut;        // the punch is out of its file
        bool appended;   // and in BADPUNCH.TXT
    };
    const Case cases[] = {{"note written", false, false}, {"file cut", true, false}, {"line appended", true, true}};
    const fs::path punchFolder = Work() / "ACME";
    fs::create_directories(punchFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = punchFolder / (std::string("1020H00") + std::to_string(&c - cases + 1) + ".TCD");
        Write(file, record + (c.cut ? "" : record));
        const int64_t mark = Transfer::BadPunchLength();
        if (c.appended) Transfer::AppendBadPunchLine(line);
        Write(file.string() + ".TOBADPUNCH", std::to_string(record.size()) + "\n" + std::to_string(mark) + "\n" + line);
        const size_t events = Events().size();

        RsiPunchFile::FinishMoves();

        EXPECT_FALSE(fs::exists(file.string() + ".TOBADPUNCH"));
        EXPECT_EQ(FileText(file), record + (c.cut ? "" : record));
        EXPECT_EQ(BadPunches(), c.cut ? line + "\r\n" : "");
        EXPECT_EQ(Events().size(), events + (c.cut ? 1 : 0));
        if (c.cut) EXPECT_EQ(Events().back().first, "Punch not appended (transferred to file BADPUNCH.TXT)");
        // The next case starts with an empty BADPUNCH.TXT.
        classlib::TextFile::Close(badPunchNumber);
        fs::remove(folder().File("BADPUNCH.TXT"));
        classlib::TextFile::Open(folder().File("BADPUNCH.TXT"), classlib::OpenMode::Append, badPunchNumber);
    }
}

}  // namespace
}  // namespace qv
