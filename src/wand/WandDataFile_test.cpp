// The data of a fetch a kill cut short: set aside for its station at the
// next call, and settled by what the station's wand hands over then.
#include "wand/WandDataFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "records/TransferFiles.h"
#include "tests/support/WorkingFolder.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

struct Crash {};

class WandHeldDataTest : public ::testing::Test {
  protected:
    ~WandHeldDataTest() override { WandDataFile::FaultPoint = nullptr; }

    fs::path Data() const { return folder.File(WandDataFile::kDataFile); }
    std::string DataText() const { return fs::exists(Data()) ? Transfer::ReadAllText(Data()) : "<none>"; }
    void Append(const std::string& bytes) const { std::ofstream(Data(), std::ios::binary | std::ios::app) << bytes; }
    bool Held(const std::string& station) const { return fs::exists(WandDataFile::HeldFile(folder.Path(), station)); }

    // The engine began to fetch station `station` and the kill came after `part`.
    void CutShort(const std::string& station, const std::string& part) const {
        WandDataFile::MarkFetch(folder.Path(), station);
        Append(part);
    }

    WorkingFolder folder;
};

// The next call cuts the data file back to the mark and holds the part for
// its station; a second fetch of that wand cut short holds the longer part
// once; a data file that did not exist before goes.
TEST_F(WandHeldDataTest, AFetchCutShortIsHeldForItsStation) {
    Append("A\r\n");
    CutShort("0.1", "P1\r\n");
    EXPECT_EQ(WandDataFile::SetAsideCutShortFetch(folder.Path()), "0.1");
    EXPECT_EQ(DataText(), "A\r\n");
    EXPECT_FALSE(fs::exists(folder.File(WandDataFile::kFetchMarker)));
    CutShort("0.1", "P1\r\nP2");
    EXPECT_EQ(WandDataFile::SetAsideCutShortFetch(folder.Path()), "0.1");
    EXPECT_EQ(DataText(), "A\r\n");
    // A fetch that added nothing holds nothing.
    WandDataFile::MarkFetch(folder.Path(), "0.2");
    EXPECT_EQ(WandDataFile::SetAsideCutShortFetch(folder.Path()), "");
    EXPECT_FALSE(Held("0.2"));
    // Its wand still holds it all: the copy goes.
    EXPECT_EQ(WandDataFile::SettleHeld(folder.Path(), "0.1", "P1\r\nP2\r\nP3\r\n"), WandDataFile::Held::StillOnWand);
    EXPECT_FALSE(Held("0.1"));
    EXPECT_EQ(DataText(), "A\r\n");

    fs::remove(Data());
    CutShort("0.0", "Q1\r\n");
    EXPECT_EQ(WandDataFile::SetAsideCutShortFetch(folder.Path()), "0.0");
    EXPECT_EQ(DataText(), "<none>");
    EXPECT_TRUE(Held("0.0"));
}

// The wand let go of the data held (it has none, or other data): the data
// joins the data file once, also when a crash cut the join short (before it
// began, or with part of it written) and the next call finishes it.
enum class JoinCrash { None, BeforeTheJoin, InTheJoin };
struct JoinCase {
    const char* name;
    std::string fetched;
    JoinCrash crash;
};

class WandHeldJoinTest : public WandHeldDataTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(WandHeldJoinTest, DataTheWandLetGoOfJoinsOnce) {
    CutShort("0.0", "P1\r\nP2\r\n");
    ASSERT_EQ(WandDataFile::SetAsideCutShortFetch(folder.Path()), "0.0");
    Append("B\r\n" + GetParam().fetched);
    if (GetParam().crash == JoinCrash::None) {
        EXPECT_EQ(WandDataFile::SettleHeld(folder.Path(), "0.0", GetParam().fetched), WandDataFile::Held::Joined);
    } else {
        WandDataFile::FaultPoint = [](const std::string& at) {
            if (at == "joining") throw Crash{};
        };
        EXPECT_THROW(WandDataFile::SettleHeld(folder.Path(), "0.0", GetParam().fetched), Crash);
        WandDataFile::FaultPoint = nullptr;
        if (GetParam().crash == JoinCrash::InTheJoin) Append("P1\r");
        EXPECT_EQ(WandDataFile::SetAsideCutShortFetch(folder.Path()), "");
        EXPECT_EQ(WandDataFile::SetAsideCutShortFetch(folder.Path()), "");
    }
    EXPECT_EQ(DataText(), "B\r\n" + GetParam().fetched + "P1\r\nP2\r\n");
    EXPECT_FALSE(Held("0.0"));
    EXPECT_EQ(WandDataFile::SettleHeld(folder.Path(), "0.0", ""), WandDataFile::Held::None);
}

INSTANTIATE_TEST_SUITE_P(Wand, WandHeldJoinTest,
                         ::testing::Values(JoinCase{"NoData", "", JoinCrash::None},
                                           JoinCase{"OtherData", "Q1\r\n", JoinCrash::None},
                                           JoinCase{"CrashBeforeTheJoin", "", JoinCrash::BeforeTheJoin},
                                           JoinCase{"CrashInTheJoin", "Q1\r\n", JoinCrash::InTheJoin}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::test
