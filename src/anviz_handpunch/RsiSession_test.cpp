#include "anviz_handpunch/RsiSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/Globals.h"
#include "core/StepErrors.h"
#include "records/HostImport_test.h"
#include "records/PunchRows_test.h"
#include "tests/support/SimulatedHandReader.h"

namespace qv {
namespace {

// A break-in (key 5) of badge 12345 at 2009/10/20 12:24, reader 1, as the
// loops import it: the reader's data after the frame's first two bytes.
std::string BreakIn() {
    return std::string(2, '\0') + test::SimulatedHandReader::PunchData(1, 12345, 0x05);
}

class RsiSessionImportTest : public test::HostImport<3> {
  protected:
    RsiSessionImportTest() { StepErrors::NewSession(); }
};

// The matching runs after the punch is stored: when it fails, the punch stays
// stored once and is not also kept in BADPUNCH.TXT; the failure is a step error.
TEST_F(RsiSessionImportTest, AFailedBreakMatchingLeavesTheStoredPunchAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> arrange;
    };
    const Case cases[] = {
        {"refused update",
         [](const std::filesystem::path& db) {
             test::SetParameter(db, "MatchMin_Break_Len", 0.25);
             test::SetParameter(db, "MatchMax_Break_Len", 0.5);
             test::AddPunch(db, 12345, "O", classlib::DateTimeSerial(2009, 10, 20, 12, 0, 0), true);
             dao::Database::Open(db.string())
                 ->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON [Clock Data Table]"
                           " BEGIN SELECT RAISE(ABORT, 'update refused'); END");
         }},
        {"empty break length",
         [](const std::filesystem::path& db) {
             test::SetParameter(db, "MatchMin_Break_Len", 0.25);
             dao::Database::Open(db.string())->Execute("UPDATE ParametersT SET MatchMax_Break_Len = NULL");
         }},
        {"no ParametersT",
         [](const std::filesystem::path& db) { dao::Database::Open(db.string())->Execute("DROP TABLE ParametersT"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer::CloseClockData();
        c.arrange(clockFile);
        // The lengths are read again: those of the case before are old.
        clock.Advance(std::chrono::minutes(4));
        Transfer::ClockDatabase = Transfer::OpenClockDatabase("ACME");
        const int before = RowCount();
        const long traced = StepErrors::Count();

        EXPECT_TRUE(RsiSession::Import(BreakIn(), "", 1, false, "1"));

        EXPECT_EQ(RowCount(), before + 1);
        EXPECT_EQ(BadPunches(), "");
        for (const auto& row : Events()) EXPECT_NE(row.first, "Punch not appended (transferred to file BADPUNCH.TXT)");
        EXPECT_EQ(StepErrors::Count(), traced + 1);
    }
    EXPECT_EQ(Events().front().first, "Step Error");
    EXPECT_EQ(Events().front().second.rfind("HandPunch break and lunch matching: ", 0), 0u) << Events().front().second;
}

}  // namespace
}  // namespace qv
