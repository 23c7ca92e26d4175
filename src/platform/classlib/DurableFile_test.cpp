#include "platform/classlib/DurableFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"

namespace classlib {
namespace {

namespace fs = std::filesystem;

// The syncs of this test program, "fdatasync <path>" or "fsync <path>", while noted.
bool noting = false;
std::vector<std::string> syncs;

int Noted(const char* name, int fd) {
    if (noting) {
        char path[4096] = "";
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
        syncs.push_back(std::string(name) + " " + std::string(path, length > 0 ? static_cast<size_t>(length) : 0));
    }
    using Sync = int (*)(int);
    return reinterpret_cast<Sync>(dlsym(RTLD_NEXT, name))(fd);
}

// The sync reaches the file a numbered file was opened on; when it cannot,
// the error names the file and the cause, so that no clock is cleared.
TEST(DurableFile, SyncsTheFileAndNamesItWhenItCannot) {
    const fs::path dir = fs::temp_directory_path() / ("durable_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "12140001.TCD";
    const int number = TextFile::FreeFile();
    TextFile::Open(file, OpenMode::Append, number);
    TextFile::PrintLine(number, "\"1\",\"1\",\"12\"");
    EXPECT_NO_THROW(TextFile::SyncToDisk(number));
    EXPECT_NO_THROW(SyncToDisk(file));

    // Gone from under the open file: the sync cannot reach it.
    fs::remove(file);
    try {
        TextFile::SyncToDisk(number);
        ADD_FAILURE() << "no error";
    } catch (const IOException& error) {
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos) << error.what();
    }
    TextFile::Close(number);
    try {
        TextFile::SyncToDisk(number);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.Number(), 52);
    }
    fs::remove_all(dir);
}

// A whole replacement costs the disk two syncs: the new bytes, then the
// folder once they carry the name. A power cut before the folder's sync
// leaves the old file whole.
TEST(DurableFile, ReplacesWholeWithTheBytesSyncedBeforeTheNameAndTheFolderAfter) {
    const fs::path dir = fs::temp_directory_path() / ("durable_replace_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "DSERIES1.UNMARKED";
    std::ofstream(file) << "old";
    syncs.clear();
    noting = true;
    ReplaceWhole(file, "new bytes");
    noting = false;
    EXPECT_EQ(syncs, (std::vector<std::string>{"fdatasync " + (dir / "DSERIES1.UNMARKED.new").string(),
                                                "fsync " + dir.string()}));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new bytes");
    EXPECT_FALSE(fs::exists(dir / "DSERIES1.UNMARKED.new"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace classlib

extern "C" int fdatasync(int fd) {
    return classlib::Noted("fdatasync", fd);
}

extern "C" int fsync(int fd) {
    return classlib::Noted("fsync", fd);
}
