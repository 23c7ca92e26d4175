/*
 * Checks one communicator against a simulated hand-reader SDK, judged by the records it raises,
 * the SDK calls the simulator logged and the outcome text. A test fills the logs of some readers
 * at a site, connects with a reader range, polls and compares. The expected orders follow from the
 * polling scheme: readers take turns, one element a turn, and the first round repeats the last
 * request with -1, so the punches here come from the second round on.
 */
#include "anviz_handpunch/RsiCommunicator.h"

#include <gmock/gmock.h>

#include "platform/classlib/Exception.h"
#include "platform/sdk/SimulatedRsiSdk.h"

namespace qv {
namespace {

using sdk::SimulatedRsiSdk;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Offers three sites from the start: a socket, a direct line and a modem, the last two on channel
// 1, which Connect reaches with port 2.
class RsiCommunicatorTest : public ::testing::Test {
  protected:
    RsiCommunicatorTest() {
        sdk::SetRsiSdk(&rsi);
        rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.5", 3001));
        rsi.AddSite(SimulatedRsiSdk::DirectKey(1));
        rsi.AddSite(SimulatedRsiSdk::ModemKey(1, "555-1234"));
        communicator.PacketReceived = [this](int32_t address, const std::string& record) {
            records.emplace_back(address, record);
        };
    }
    ~RsiCommunicatorTest() override { sdk::SetRsiSdk(nullptr); }

    // Readers first to last at the socket site, each with `punches` punch elements.
    SimulatedRsiSdk::Site& Readers(std::vector<std::pair<int, int>> readersAndPunches) {
        // This is the site made by the constructor, and punches are appended to it, so a second
        // call in one test adds to what the readers still hold.
        auto& site = *rsi.FindSite(SimulatedRsiSdk::SocketKey("10.0.0.5", 3001));
        for (auto [reader, punches] : readersAndPunches) {
            for (int i = 0; i < punches; ++i) {
                site[reader].log.push_back(SimulatedRsiSdk::Punch(static_cast<uint8_t>(reader), 100 + i, 0x11));
            }
            // Indexing creates the reader, so one listed with 0 punches still exists at the site.
            site[reader];
        }
        return site;
    }
    std::vector<int32_t> Addresses() const {
        std::vector<int32_t> addresses;
        for (const auto& r : records) addresses.push_back(r.first);
        return addresses;
    }

    SimulatedRsiSdk rsi;
    RsiCommunicator communicator;
    std::vector<std::pair<int32_t, std::string>> records;
};

// Badge 12345 appears as the bytes 00 00 01 23 45, two decimal digits each, and the tracking value
// 0x00003100 as 00 00 31 00, high byte first.
TEST_F(RsiCommunicatorTest, RecordTextTakesTheElementsTimeBadgeCodeAndTracking) {
    sdk::RsiDataLogElement e = SimulatedRsiSdk::Punch(4, 12345, 0x11, 0x00003100);
    e.bytes[7] = 0xEE;
    e.bytes[17] = 0xEE;
    const std::string text = RsiClocks::RecordToText(e);
    EXPECT_EQ(text, std::string("\0\0\0\0\x18\x0C\x14\x0A\x09\0\x00\x00\x01\x23\x45\x11\x00\x00\x31\x00", 20));
}

// Reader 1 gives its first punch, reader 3 its only one, and the next round brings reader 1's
// second, hence 1, 3, 1. Emptying one reader after the other would give 1, 1, 3.
TEST_F(RsiCommunicatorTest, PollsUntilARoundBringsNoRecordSoAnEmptyReaderHidesNone) {
    Readers({{0, 0}, {1, 2}, {2, 0}, {3, 1}});
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 0, 3, ""));
    communicator.PollTillEmpty();
    EXPECT_THAT(Addresses(), ElementsAre(1, 3, 1));
    EXPECT_EQ(records[0].second.size(), 20u);

    // A single reader with two punches: three polls.
    records.clear();
    Readers({{2, 2}});
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 2, 2, ""));
    const size_t before = rsi.Calls().size();
    communicator.PollTillEmpty();
    EXPECT_THAT(Addresses(), ElementsAre(2, 2));
    // Two requests bring the punches and the third finds the log empty. Counting starts at before
    // to leave out the first connection's requests.
    EXPECT_EQ(std::count(rsi.Calls().begin() + before, rsi.Calls().end(), "rsiGetDataLogElement 0"), 3);
}

TEST_F(RsiCommunicatorTest, OneCallEmptiesReaderZeroAndReadsOnPastElementsOfOtherKinds) {
    // Reader 0 is a reader like any other: all six punches in one call.
    Readers({{0, 6}});
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 0, 0, ""));
    communicator.PollTillEmpty();
    EXPECT_EQ(records.size(), 6u);
    EXPECT_EQ(communicator.Outcome(), "6 records collected");

    // An element of another kind is more data: the punches behind it come in the same call.
    records.clear();
    auto& site = Readers({{1, 0}, {2, 1}});
    sdk::RsiDataLogElement other = SimulatedRsiSdk::Punch(1, 1, 0x11);
    other.SetType(3);
    site[1].log = {other, SimulatedRsiSdk::Punch(1, 200, 0x11), SimulatedRsiSdk::Punch(1, 201, 0x11)};
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 2, ""));
    communicator.PollTillEmpty();
    // Reader 1's first element has type 3 and is not raised as a record, so reader 2's punch comes
    // first, and the punches 200 and 201 follow in later rounds.
    EXPECT_THAT(Addresses(), ElementsAre(2, 1, 1));
    EXPECT_TRUE(site[1].log.empty());
}

// Three rounds are one repeat and two normal requests, so 2 of the 6 punches come. The limit is a
// static shared by all communicators, so it is put back afterwards.
TEST_F(RsiCommunicatorTest, AReaderThatNeverRunsDryIsLeftAtTheCallsLimit) {
    const int32_t old = RsiCommunicator::MaxRoundsPerCall;
    RsiCommunicator::MaxRoundsPerCall = 3;
    Readers({{1, 6}});
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 1, ""));
    communicator.PollTillEmpty();
    RsiCommunicator::MaxRoundsPerCall = old;
    // The first round repeats what the reader may hold from before: nothing here.
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(communicator.Outcome(),
              "2 records collected, the call's limit was reached and the rest stays on the readers");
}

TEST_F(RsiCommunicatorTest, TheOutcomeSaysWhatCameOrWhyNothingDid) {
    auto& site = Readers({{1, 0}, {2, 0}});
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 2, ""));
    communicator.PollTillEmpty();
    EXPECT_EQ(communicator.Outcome(), "0 records collected, the readers hold no punches");

    site[2].selectResult = 4;
    site[1].log = {SimulatedRsiSdk::Punch(1, 100, 0x11)};
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 2, ""));
    communicator.PollTillEmpty();
    EXPECT_EQ(communicator.Outcome(), "1 record collected, no answer from reader 2");

    EXPECT_FALSE(communicator.Connect(0, "10.0.0.9", 1, 9600, 1, 2, ""));
    EXPECT_EQ(communicator.Outcome(), "no connection to 10.0.0.9:3001");
    // No site has this number, so the SDK's error 3 comes back and Connect builds the text from
    // it; the refused socket above had set its own text.
    EXPECT_FALSE(communicator.Connect(1, "555-9999", 2, 9600, 1, 1, ""));
    EXPECT_EQ(communicator.Outcome(), "no channel, error 3");
}

TEST_F(RsiCommunicatorTest, AnEthernetAddressKeepsItsOwnPortAndGetsTheDefaultOtherwise) {
    const std::pair<std::string, std::pair<std::string, int32_t>> cases[] = {
        {"10.0.0.5", {"10.0.0.5", 3001}},
        {"10.0.0.5:4371", {"10.0.0.5", 4371}},
        {"reader.local:3002", {"reader.local", 3002}},
        {"10.0.0.5:", {"10.0.0.5:", 3001}},
        {"10.0.0.5:ab", {"10.0.0.5:ab", 3001}},
        {"fe80::1", {"fe80::1", 3001}},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(RsiCommunicator::SocketAddress(address), expected) << address;

    rsi.AddSite(SimulatedRsiSdk::SocketKey("127.0.0.1", 4371))[2].log = {SimulatedRsiSdk::Punch(2, 5, 0x11)};
    ASSERT_TRUE(communicator.Connect(0, "127.0.0.1:4371", 1, 9600, 2, 2, ""));
    communicator.PollTillEmpty();
    EXPECT_THAT(rsi.Calls(), Contains("rsiInitWsock 127.0.0.1:4371"));
    EXPECT_EQ(records.size(), 1u);
}

// Reader 2 fails twice and then recovers, one failure short of kFailuresToPassOver, so its punch
// still comes. Reader 1 is selected three times and not again in later rounds, although it has a
// punch.
TEST_F(RsiCommunicatorTest, AReaderFailingThreePollsInARowIsPassedOverAndFailedRequestsAreRepeated) {
    auto& site = Readers({{1, 1}, {2, 1}, {3, 2}});
    site[1].selectResult = 2;
    site[2].elementFailures = 2;  // recovers on its third poll, asked again with -1
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 3, ""));
    communicator.PollTillEmpty();
    EXPECT_THAT(Addresses(), ElementsAre(2, 3, 3));
    EXPECT_THAT(rsi.Calls(), Contains("rsiGetDataLogElement -1"));
    EXPECT_EQ(std::count(rsi.Calls().begin(), rsi.Calls().end(), "rsiSetHandReader 1"), 3);
}

// The flag set by the handler is read before the next poll, so the third record is the last of the
// 50 to come.
TEST_F(RsiCommunicatorTest, StopPollingEndsThePoll) {
    Readers({{1, 50}});
    communicator.PacketReceived = [this](int32_t address, const std::string& record) {
        records.emplace_back(address, record);
        if (records.size() == 3) communicator.StopPolling();
    };
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 1, ""));
    communicator.PollTillEmpty();
    EXPECT_EQ(records.size(), 3u);
}

TEST_F(RsiCommunicatorTest, ChannelsOpenByTypeAndCloseOnce) {
    struct Case {
        int32_t type;
        std::string address;
        bool connects;
        std::string openCall;
    };
    const std::vector<Case> cases = {
        {0, "10.0.0.5", true, "rsiInitWsock 10.0.0.5:3001"},
        {0, "10.0.0.9", false, "rsiInitWsock 10.0.0.9:3001"},  // no channel is no connection
        {1, "555-1234", true, "rsiOpenModemChannel 555-1234"},
        {1, "555-9999", false, "rsiOpenModemChannel 555-9999"},
        {2, "", true, "rsiOpenDirectChannel"},
        {3, "", true, "rsiOpenDirectChannel"},
    };
    for (const Case& c : cases) {
        // Clearing empties the call log, so a case is judged by its own calls; the sites are then
        // added afresh.
        rsi.Clear();
        rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.5", 3001));
        rsi.AddSite(SimulatedRsiSdk::DirectKey(1));
        rsi.AddSite(SimulatedRsiSdk::ModemKey(1, "555-1234"));
        EXPECT_EQ(communicator.Connect(c.type, c.address, 2, 9600, 1, 1, "ATZ"), c.connects) << c.openCall;
        EXPECT_THAT(rsi.Calls(), Contains(c.openCall));
        communicator.Disconnect();
        // The second Disconnect has to find nothing to close, or the count below would be 2.
        communicator.Disconnect();
        for (const auto& [channel, closes] : rsi.Closes()) EXPECT_EQ(closes, 1) << c.openCall;
        EXPECT_EQ(rsi.OpenChannels(), 0);
    }
    EXPECT_THAT(rsi.Calls(), Not(Contains("rsiSetModemInitString ATZ")));  // the direct line ran last
}

// The number is tested before a channel is installed, so a refused one leaves no SDK call at all.
// For a valid one the init string has to reach the modem before the call that dials.
TEST_F(RsiCommunicatorTest, OnlyDialCharactersReachTheModem) {
    EXPECT_FALSE(communicator.Connect(1, "555;ATH", 2, 9600, 1, 1, ""));
    EXPECT_TRUE(rsi.Calls().empty());
    EXPECT_TRUE(communicator.Connect(1, "555-1234", 2, 9600, 1, 1, "ATZ"));
    EXPECT_THAT(rsi.Calls(), ElementsAre("rsiInstallChannel 1", "rsiSetModemInitString ATZ",
                                         "rsiOpenModemChannel 555-1234"));
}

TEST_F(RsiCommunicatorTest, DisplayTextsOfUpTo32CharactersAreShown) {
    auto& site = Readers({{1, 0}});
    ASSERT_TRUE(communicator.Connect(0, "10.0.0.5", 1, 9600, 1, 1, ""));
    // The reader argument -1 names no single reader, and the text still appears on reader 1, the
    // only one in range. The text of 33 characters throws and leaves nothing on the display.
    communicator.DisplayMessage(std::string(32, 'x'), -1, 6);
    EXPECT_THROW(communicator.DisplayMessage(std::string(33, 'y'), 1, 6), classlib::RuntimeError);
    EXPECT_THAT(site[1].displayTexts, ElementsAre(std::string(32, 'x')));
}

}  // namespace
}  // namespace qv
