#include "records/PunchFileMarker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/Globals.h"
#include "records/LockedDatabase_test.h"
#include "records/PunchRows_test.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFixture_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class PunchFileMarkerTest : public test::TransferFixture {};

// A kill while a marker was written leaves "<file>.PENDING.new" (beside a
// whole older marker of the file, or alone): the next start applies the whole
// markers as before and removes what was cut short; nothing of it is read.
TEST_F(PunchFileMarkerTest, WhatAKillLeftOfAMarkerBeingWrittenIsRemovedAtTheStart) {
    const std::string line = "\"1\",\"1\",\"12\",\"\",\"\",\"\",\"\",\"I\",\"10/20/09\",\"08:00\",\"\",\"\",\"\",\"\"\r\n";
    const auto file = folder().WriteTextFile("ACME/10200001.TCD", line);
    {
        const test::HeldWriteLock lock(clockFile, 24 * 3600 * 1000);
        Transfer::RegisterPunchFile("ACME", file.string(), "F");
    }
    ASSERT_TRUE(fs::exists(file.string() + ".PENDING"));
    const auto besideWhole = folder().WriteTextFile("ACME/10200001.TCD.PENDING.new", "F\n" + file.string());
    const auto alone = folder().WriteTextFile("ACME/10200002.TCD.pending.new", "F");
    const auto other = folder().WriteTextFile("ACME/notes.new", "kept");

    Transfer::FinishInterruptedImports(view);
    EXPECT_FALSE(fs::exists(besideWhole));
    EXPECT_FALSE(fs::exists(alone));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(fs::exists(file.string() + ".PENDING"));
    EXPECT_EQ(test::PunchCount(clockFile), 1);
}

}  // namespace
}  // namespace qv
