#include "platform/classlib/DurableFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"

namespace classlib {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace classlib
