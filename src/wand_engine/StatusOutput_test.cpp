/*
 * Runs the loaded library against a simulated wand and checks the error file and the trace texts.
 * Each session starts with the preset line in "DOWNLOAD.ERR" and gathers its errors in
 * "download.tmp", which replaces it at the finish, so the tests read the file both before and
 * after a close.
 */
#include "wand_engine/StatusOutput.h"

#include <gtest/gtest.h>

#include "tests/support/WandEngineHarness.h"

namespace {

using qv::test::SimulatedWand;
using qv::test::WandEngineHarness;

TEST(ErrorFile, ErrorsInOrderUntilTheClose) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    engine.Wand().SetSilent(true);
    ASSERT_EQ(engine->InitWandComm("-P1"), 1);
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "4, Unknown Error\r\n");
    char cs[] = "CS";
    EXPECT_EQ(engine->WandGetData("", cs), 0);
    EXPECT_EQ(engine->CloseWandComm(), 1);
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"),
              "5, Timeout during communication\r\n"
              "3, Transmission Error, check cables\r\n"
              "3, Transmission Error, check cables\r\n");
    EXPECT_FALSE(engine.Exists("download.tmp"));
}

TEST(ErrorFile, UnfinishedSessionIsCarriedToTheNextFinish) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    engine.Wand();
    // This session fails before a finish, so its error line stays behind in "download.tmp" and the
    // next session publishes it.
    EXPECT_EQ(engine->Engine("-B1"), 0);
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "4, Unknown Error\r\n");
    EXPECT_EQ(engine->Engine("-P1"), 1);
    EXPECT_EQ(engine.ReadFile("DOWNLOAD.ERR"), "10, Wrong Baud Rate Setting\r\n");
    // With no error recorded since the last finish there is no "download.tmp", and the old
    // "DOWNLOAD.ERR" goes away too.
    EXPECT_EQ(engine->Engine("-P1"), 1);
    EXPECT_FALSE(engine.Exists("DOWNLOAD.ERR"));
}

TEST(ErrorFile, LinesOfTheCodes) {
    EXPECT_EQ(wand::StatusOutput::ErrorLine(4), "4, UnknownError\r\n");
    // A code without a line of its own gets the line of code 4.
    EXPECT_EQ(wand::StatusOutput::ErrorLine(99), "4, UnknownError\r\n");
    EXPECT_EQ(wand::StatusOutput::ErrorLine(13), "13, Failed to Reset\r\n");
}

TEST(Trace, LevelZeroSendsOnlyResultsProgressAndVersions) {
    WandEngineHarness engine(QV_LIBRARY_FILE);
    SimulatedWand::Options options;
    options.data = std::string(5000, 'x');
    engine.Wand(options);
    engine.WriteFile("f.dat", std::string(5000, 'y'));
    ASSERT_EQ(engine->Engine("-P1 -X0 -DCS -SF f.dat"), 1);
    for (const std::string& text : engine.specific) {
        EXPECT_TRUE(text == "!1" || text.rfind("% ", 0) == 0) << text;
    }
    // 2048 * 100 / 5000 is 40.96, cut to 40.
    EXPECT_TRUE(engine.SpecificHas("% 40"));  // 2048 of 5000 bytes sent
}

}  // namespace
