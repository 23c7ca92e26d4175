// Every session the program serves has a road in the stop sweep. The
// sessions served are read from the session control's own dispatch: each
// terminal type, transmission method and mode is started by its button with
// every family's entry point recording, and one that reaches an entry point
// is served. Each must have a road of the sweep (by its name) or a reason
// why it has none; a row for a session no longer served fails too.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/MessageBox.h"
#include "core/SessionFamilies.h"
#include "session/SessionControl.h"
#include "session/SessionTestWindow_test.h"
#include "session/TermPoll.h"

namespace qv {
namespace {

using classlib::TimeSerial;
using classlib::Variant;

// The button that starts a session: Served() presses AutoDialButton_Click for Auto,
// CallButton_Click for Call and HostBeginButton_Click for Host. The mode is the last part of a
// Combination, so the ordering of std::map also compares these values.
enum class Mode { Auto, Call, Host };

const char* Name(Mode mode) {
    switch (mode) {
        case Mode::Auto: return "Auto";
        case Mode::Call: return "Call";
        case Mode::Host: return "Host";
    }
    // Reached only by a value outside the three modes. The switch has no default, so a mode added
    // to the enum needs its own case here to be named in failure messages.
    return "?";
}

// Indexed by terminal type minus one, since the types count from 1: type 1 is "ZON/Tranz" and type
// 11 is "D-Series". The order has to follow the numbers Served() writes to Globals::TerminalType.
// A new type goes at its own number here and raises the loop bound there; a type beyond the list
// would index past its end.
const char* const kTypes[] = {"ZON/Tranz",   "ATS E-Series", "HandPunch",   "Pellium",
                              "Fingerprint", "ATS CyberSeries", "ATS Prodigy", "ATS Maximus",
                              "ATS Optimus", "TC100/TC200",  "D-Series"};
// Indexed by transmission method minus one, in the order of the constants below: kModem is 1 and
// gives kMethods[0], kUsb is 5 and gives kMethods[4].
const char* const kMethods[] = {"Modem", "Serial", "RS-485 LAN", "Ethernet", "USB"};

// The tables use these names where Served() counts plain numbers 1 to 5 into
// Globals::ConnectionType. Both have to mean the same method, or a row would be checked against
// another session.
constexpr int kModem = 1, kSerial = 2, kLan = 3, kEthernet = 4, kUsb = 5;

using Combination = std::tuple<int, int, Mode>;

// Text for failure messages: {7, kEthernet, Mode::Auto} becomes "ATS Prodigy over Ethernet, Auto".
// Neither number is range checked, so type has to lie in 1 to 11 and method in 1 to 5.
std::string Named(const Combination& c) {
    const auto& [type, method, mode] = c;
    return std::string(kTypes[type - 1]) + " over " + kMethods[method - 1] + ", " + Name(mode);
}

// What covers a combination: a road of the sweep, or why there is none.
struct Cover {
    // A row stands for every pairing of its types and methods in its one mode. The TC100/TC200 row
    // with kModem, kEthernet and kUsb in Auto covers three combinations, and no other row may name
    // one of them again.
    std::vector<int> types;
    std::vector<int> methods;
    Mode mode;
    // Names as SweepRoads() returns them, without the test suite or the part before the slash.
    // Each has to be registered in the sweep, so renaming a road there means renaming it here.
    std::vector<std::string> roads;
    // Filled only when roads is empty. The default lets a row with roads leave it out, and the
    // first test fails a row that has both or neither.
    std::string reason = "";
};

// The roads each combination the program serves takes through the sweep.
const std::vector<Cover>& Covers() {
    // Built on the first call and kept until the program ends, so the pointers to rows that the
    // first test stores stay valid.
    static const std::vector<Cover> covers{
        // ZON/Tranz
        {{1}, {kModem}, Mode::Auto, {"ZonModemPoll", "ZonModemUnanswered"}},
        {{1}, {kSerial}, Mode::Auto, {"ZonSerialPoll", "ZonDirectLineSilent", "ZonSerialOutputHeld"}},
        {{1}, {kEthernet}, Mode::Auto, {"ZonEthernetPoll"}},
        {{1}, {kModem}, Mode::Call, {"ZonModemCallMode"}},
        {{1}, {kSerial}, Mode::Call, {"ZonSerialCallMode"}},
        {{1}, {kEthernet}, Mode::Call, {"ZonEthernetCallMode"}},
        {{1}, {kModem}, Mode::Host, {"ZonModemHostSilent"}},
        {{1}, {kSerial}, Mode::Host, {"ZonSerialHost"}},
        {{1}, {kLan}, Mode::Host, {"ZonRs485Host"}},
        {{1}, {kEthernet}, Mode::Host, {"ZonTcpHost", "ZonTcpHostListenNameUnanswered"}},
        {{1}, {kUsb}, Mode::Auto, {"ZonUsbPoll"}},
        {{1}, {kUsb}, Mode::Call, {"ZonUsbCallMode"}},
        // Pellium (the wand)
        {{4}, {kSerial}, Mode::Auto, {"WandSerialAuto"}},
        {{4}, {kModem}, Mode::Auto, {"WandModemCall"}},
        {{4}, {kSerial}, Mode::Call, {"WandSerialCallMode"}},
        {{4}, {kModem}, Mode::Call, {"WandModemCallMode"}},
        {{4}, {kModem}, Mode::Host, {"WandModemHost"}},
        {{4}, {kSerial}, Mode::Host, {"WandSerialHost"}},
        {{4}, {kEthernet}, Mode::Auto, {"WandEthernetPoll"}},
        {{4}, {kEthernet}, Mode::Call, {"WandEthernetCallMode"}},
        {{4}, {kUsb}, Mode::Auto, {"WandUsbAuto"}},
        {{4}, {kUsb}, Mode::Call, {"WandUsbCallMode"}},
        // ATS
        {{2}, {kSerial}, Mode::Auto, {"AtsClassicSerialAuto"}},
        {{2}, {kModem}, Mode::Auto, {"AtsModemPoll", "AtsModemAutoSilent", "AtsModemUnanswered"}},
        {{2},
         {kEthernet},
         Mode::Auto,
         {"AtsClassicEthernetAuto", "AtsClassicEthernetSlow", "AtsClassicEthernetSilent", "AtsClassicEthernetHoursUpdate"}},
        {{2}, {kLan}, Mode::Host, {"AtsRs485Host"}},
        {{6}, {kModem}, Mode::Call, {"AtsCyberSeriesModemCallMode"}},
        {{7}, {kModem}, Mode::Auto, {"AtsProdigyModemAuto"}},
        {{7}, {kModem}, Mode::Call, {"AtsProdigyModemCallMode"}},
        {{8}, {kModem}, Mode::Auto, {"AtsMaximusModemAuto"}},
        {{9}, {kModem}, Mode::Auto, {"AtsOptimusModemAuto"}},
        // No ATS connection on USB, nor for types 7 to 9 on a serial line: each entry ends "No connection.".
        {{2}, {kUsb}, Mode::Auto, {"AtsESeriesUsbAuto"}},
        {{2}, {kUsb}, Mode::Call, {"AtsESeriesUsbCallMode"}},
        {{6}, {kUsb}, Mode::Call, {"AtsCyberSeriesUsbCallMode"}},
        {{7}, {kSerial}, Mode::Auto, {"AtsProdigySerialAuto"}},
        {{7}, {kUsb}, Mode::Auto, {"AtsProdigyUsbAuto"}},
        {{7}, {kSerial}, Mode::Call, {"AtsProdigySerialCallMode"}},
        {{7}, {kUsb}, Mode::Call, {"AtsProdigyUsbCallMode"}},
        {{8}, {kSerial}, Mode::Auto, {"AtsMaximusSerialAuto"}},
        {{8}, {kUsb}, Mode::Auto, {"AtsMaximusUsbAuto"}},
        {{9}, {kSerial}, Mode::Auto, {"AtsOptimusSerialAuto"}},
        {{9}, {kUsb}, Mode::Auto, {"AtsOptimusUsbAuto"}},
        {{7}, {kEthernet}, Mode::Auto, {"AtsTwaaAuto"}},
        {{2}, {kSerial}, Mode::Call, {"AtsClassicSerialCallMode"}},
        {{2}, {kModem}, Mode::Call, {"AtsModemCallMode"}},
        {{2}, {kEthernet}, Mode::Call, {"AtsClassicEthernetCallMode"}},
        {{7}, {kEthernet}, Mode::Call, {"AtsTwaaCallMode"}},
        {{6}, {kSerial}, Mode::Call, {"AtsCyberSeriesSerialCallMode"}},
        {{6}, {kEthernet}, Mode::Call, {"AtsCyberSeriesEthernetCallMode"}},
        {{8}, {kEthernet}, Mode::Auto, {"AtsMaximusTwaaAuto"}},
        {{9}, {kEthernet}, Mode::Auto, {"AtsOptimusTwaaAuto"}},
        // HandPunch
        {{3}, {kEthernet}, Mode::Auto, {"HandPunchEthernetCall"}},
        {{3}, {kEthernet}, Mode::Host, {"HandPunchEthernetHost"}},
        {{3}, {kLan}, Mode::Host, {"HandPunchRs485Host"}},
        {{3}, {kSerial}, Mode::Host, {"HandPunchSerialHost"}},
        {{3}, {kSerial}, Mode::Auto, {"HandPunchSerialCall"}},
        {{3}, {kModem}, Mode::Auto, {"HandPunchModemCall"}},
        {{3}, {kModem}, Mode::Host, {"HandPunchModemHost"}},
        {{3}, {kEthernet}, Mode::Call, {"HandPunchEthernetCallMode"}},
        {{3}, {kSerial}, Mode::Call, {"HandPunchSerialCallMode"}},
        {{3}, {kModem}, Mode::Call, {"HandPunchModemCallMode"}},
        // No channel reaches the readers on USB: each entry fails to connect, the readers keep their punches.
        {{3}, {kUsb}, Mode::Auto, {"HandPunchUsbCall"}},
        {{3}, {kUsb}, Mode::Call, {"HandPunchUsbCallMode"}},
        // Fingerprint
        {{5}, {kEthernet}, Mode::Auto, {"FingerprintAuto", "FingerprintSlowSdk"}},
        {{5}, {kEthernet}, Mode::Host, {"FingerprintHost"}},
        {{5}, {kEthernet}, Mode::Call, {"FingerprintCallMode", "FingerprintSlowSdkCallMode"}},
        {{5}, {kModem}, Mode::Auto, {"FingerprintModemAuto"}},
        {{5}, {kSerial}, Mode::Auto, {"FingerprintSerialAuto"}},
        {{5}, {kLan}, Mode::Auto, {"FingerprintRs485Auto"}},
        {{5}, {kUsb}, Mode::Auto, {"FingerprintUsbAuto"}},
        {{5}, {kModem}, Mode::Call, {"FingerprintModemCallMode"}},
        {{5}, {kSerial}, Mode::Call, {"FingerprintSerialCallMode"}},
        {{5}, {kUsb}, Mode::Call, {"FingerprintUsbCallMode"}},
        {{5}, {kSerial}, Mode::Host, {"FingerprintSerialHost"}},
        // TC100/TC200, D-Series
        {{10}, {kSerial}, Mode::Auto, {"TcSerialAuto", "TcSerialLargeImport", "TcSerialAutoSilent"}},
        {{10}, {kSerial}, Mode::Call, {"TcSerialCallMode"}},
        {{11}, {kUsb}, Mode::Call, {"DSeriesUsbCall"}},
        // Refused before any wait: the status line says so and the session ends.
        {{11}, {kModem, kSerial, kEthernet}, Mode::Call, {}, "D-Series clocks are served on USB only"},
        {{10}, {kModem, kEthernet, kUsb}, Mode::Auto, {}, "TC100/TC200 clocks are served on a serial line only"},
        {{10}, {kModem, kEthernet, kUsb}, Mode::Call, {}, "TC100/TC200 clocks are served on a serial line only"},

    };
    return covers;
}

// How the peer of a family on a transport meets the program in the sweep's
// roads: it answers, it is silent, it answers late; a kind with no road says why.
struct PeerCover {
    // These types share the one method below and the same three lists. There is no mode here: the
    // roads of Auto, Call and Host sit together, as in the HandPunch serial row, whose answers
    // come from all three.
    std::vector<int> types;
    int method;
    std::vector<std::string> answers;
    std::vector<std::string> silent;
    std::vector<std::string> slow;
    // Needed as soon as any of the three lists is empty, not only when all are. The CyberSeries
    // serial row names an answering road and still gives a reason, because its silent and slow
    // lists are empty.
    std::string reason = "";
};

// One row for each type and method, whatever the mode. A session served in a further mode
// therefore needs a new row in Covers(), but one here only if its type and method were not served
// before.
const std::vector<PeerCover>& PeerCovers() {
    static const std::vector<PeerCover> covers{
        // ZON/Tranz and the wand
        {{1}, kModem, {"ZonModemPoll", "ZonModemCallMode"}, {"ZonModemHostSilent", "ZonModemUnanswered"}, {"ZonModemPollSlow"}},
        {{1}, kSerial, {"ZonSerialPoll", "ZonSerialHost", "ZonSerialCallMode"}, {"ZonDirectLineSilent"}, {"ZonSerialPollSlow"}},
        {{1}, kLan, {"ZonRs485Host"}, {"ZonRs485HostSilent"}, {"ZonRs485HostSlow"}},
        {{1}, kEthernet, {"ZonEthernetPoll", "ZonTcpHost", "ZonEthernetCallMode"}, {"ZonEthernetPollSilent", "ZonTcpHostSilent"},
         {"ZonEthernetPollSlow", "ZonTcpHostSlow"}},
        {{1}, kUsb, {"ZonUsbPoll", "ZonUsbCallMode"}, {"ZonUsbPollSilent"}, {"ZonUsbPollSlow"}},
        {{4}, kSerial, {"WandSerialAuto", "WandSerialCallMode"}, {"WandSerialAutoSilent"}, {"WandSerialAutoSlow"}},
        {{4}, kModem, {"WandModemCall", "WandModemCallMode", "WandModemHost"}, {"WandModemCallSilent"}, {"WandModemCallSlow"}},
        {{4}, kEthernet, {"WandEthernetPoll", "WandEthernetCallMode"}, {}, {},
         "polled as a ZON terminal on TCP, the same session and waits as ZonEthernetPoll: the ZON TCP silent and "
         "slow roads reach them"},
        {{4}, kUsb, {"WandUsbAuto", "WandUsbCallMode"}, {"WandUsbAutoSilent"}, {"WandUsbAutoSlow"}},
        // ATS
        {{2}, kSerial, {"AtsClassicSerialAuto", "AtsClassicSerialCallMode"}, {"AtsClassicSerialAutoSilent"}, {"AtsClassicSerialAutoSlow"}},
        {{6}, kSerial, {"AtsCyberSeriesSerialCallMode"}, {}, {},
         "the E-Series' serial line and classic protocol: its silent and slow roads reach these waits"},
        {{2}, kModem, {"AtsModemPoll", "AtsModemCallMode"}, {"AtsModemAutoSilent", "AtsModemUnanswered"}, {"AtsModemPollSlow"}},
        {{6, 7, 8, 9}, kModem,
         {"AtsCyberSeriesModemCallMode", "AtsProdigyModemAuto", "AtsMaximusModemAuto", "AtsOptimusModemAuto"}, {}, {},
         "every type speaks the classic protocol over the same modem connection: the E-Series' modem roads reach these waits"},
        {{2}, kEthernet, {"AtsClassicEthernetAuto", "AtsClassicEthernetHoursUpdate", "AtsClassicEthernetCallMode"},
         {"AtsClassicEthernetSilent"}, {"AtsClassicEthernetSlow"}},
        {{6}, kEthernet, {"AtsCyberSeriesEthernetCallMode"}, {}, {},
         "the E-Series' TCP connection and classic protocol: its silent and slow roads reach these waits"},
        {{7}, kEthernet, {"AtsTwaaAuto", "AtsTwaaCallMode"}, {"AtsTwaaAutoSilent"}, {"AtsTwaaAutoSlow"}},
        {{8, 9}, kEthernet, {"AtsMaximusTwaaAuto", "AtsOptimusTwaaAuto"}, {}, {},
         "the Prodigy's TWAA connection, with nothing read after it: the Prodigy's silent and slow roads reach every wait"},
        {{2}, kLan, {"AtsRs485Host"}, {"AtsRs485HostSilent"}, {"AtsRs485HostSlow"}},
        {{2, 6, 7, 8, 9}, kUsb, {}, {}, {}, "no ATS connection on USB: each entry ends \"No connection.\" before any clock is reached"},
        {{7, 8, 9}, kSerial, {}, {}, {}, "their communicator refuses a serial line: \"No connection.\", no clock is reached"},
        // HandPunch
        {{3}, kEthernet, {"HandPunchEthernetCall", "HandPunchEthernetHost", "HandPunchEthernetCallMode"},
         {"HandPunchEthernetCallSilent"}, {"HandPunchEthernetCallSlow"}},
        {{3}, kLan, {"HandPunchRs485Host"}, {"HandPunchRs485HostSilent"}, {"HandPunchRs485HostSlow"}},
        {{3}, kSerial, {"HandPunchSerialCall", "HandPunchSerialHost", "HandPunchSerialCallMode"},
         {"HandPunchSerialHostSilent"}, {"HandPunchSerialHostSlow"}},
        {{3}, kModem, {"HandPunchModemCall", "HandPunchModemCallMode", "HandPunchModemHost"}, {"HandPunchModemCallSilent"},
         {"HandPunchModemCallSlow"}},
        {{3}, kUsb, {}, {}, {}, "no reader channel is opened over USB: each call fails to connect, no reader is reached"},
        // Fingerprint
        {{5}, kEthernet, {"FingerprintAuto", "FingerprintHost", "FingerprintCallMode"}, {"FingerprintCallModeSilent"},
         {"FingerprintSlowSdk", "FingerprintSlowSdkCallMode"}},
        {{5}, kSerial, {"FingerprintSerialAuto", "FingerprintSerialCallMode", "FingerprintSerialHost"},
         {"FingerprintSerialCallModeSilent"}, {"FingerprintSerialCallModeSlow"}},
        {{5}, kModem, {"FingerprintModemAuto", "FingerprintModemCallMode"}, {"FingerprintModemCallModeSilent"},
         {"FingerprintModemCallModeSlow"}},
        {{5}, kLan, {"FingerprintRs485Auto"}, {}, {},
         "each clock is linked at its entry's address with the SDK calls made over Ethernet: the Ethernet roads' "
         "silent and slow clocks reach these waits"},
        {{5}, kUsb, {"FingerprintUsbAuto", "FingerprintUsbCallMode"}, {}, {},
         "each clock is linked at its entry's address with the SDK calls made over Ethernet: the Ethernet roads' "
         "silent and slow clocks reach these waits"},
        // TC100/TC200, D-Series
        {{10}, kSerial, {"TcSerialAuto", "TcSerialLargeImport", "TcSerialCallMode"}, {"TcSerialAutoSilent"}, {"TcSerialAutoSlow"}},
        {{10}, kModem, {}, {}, {}, "TC100/TC200 clocks are served on a serial line only: refused before any clock is reached"},
        {{10}, kEthernet, {}, {}, {}, "TC100/TC200 clocks are served on a serial line only: refused before any clock is reached"},
        {{10}, kUsb, {}, {}, {}, "TC100/TC200 clocks are served on a serial line only: refused before any clock is reached"},
        {{11}, kUsb, {"DSeriesUsbCall"}, {"DSeriesUsbCallSilent"}, {"DSeriesUsbCallSlow"}},
        {{11}, kModem, {}, {}, {}, "D-Series clocks are served on USB only: refused before any clock is reached"},
        {{11}, kSerial, {}, {}, {}, "D-Series clocks are served on USB only: refused before any clock is reached"},
        {{11}, kEthernet, {}, {}, {}, "D-Series clocks are served on USB only: refused before any clock is reached"},
    };
    return covers;
}

// The names of the sweep's roads, as this program registered them.
std::set<std::string> SweepRoads() {
    // Filled from the test registry, not from results, so a road counts even when a filter keeps
    // it from running in this pass. Parameterized tests are registered before the first test runs,
    // so a call from a test body sees them all.
    std::set<std::string> roads;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        // The full suite name is the instantiation prefix, a slash and the fixture. If either
        // changes in the sweep, nothing matches and the set comes back empty, which the first test
        // reports on its own.
        if (std::string(suite.name()) != "Roads/StopSweepTest") continue;
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const std::string name = suite.GetTestInfo(t)->name();
            // Keeps what follows the first slash: a test named "Stops/ZonModemPoll" would give
            // "ZonModemPoll". Without a slash, find returns npos, adding 1 wraps it to 0, and the
            // whole name is kept.
            roads.insert(name.substr(name.find('/') + 1));
        }
    }
    return roads;
}

// Stands in for the host manager in Host mode. Being created records nothing; only BeginHosting()
// writes the name, so a combination counts as served through it only when hosting is really begun.
class FakeHost : public IHostSession {
  public:
    // Holds a reference to the string in Served(), not a copy, because the name has to reach the
    // caller's variable. That string must outlive any call to BeginHosting().
    explicit FakeHost(std::string& ran) : ran_(ran) {}
    void BeginHosting() override { ran_ = "NewKx7HostManager"; }
    void Dispose() override {}

  private:
    std::string& ran_;
};

class SweepCoverageTest : public test::SessionTest {
  protected:
    // The handler calls PollSelections() at once on the window it is given, so a start that opens
    // the poll window goes on without anyone pressing its buttons. The handler it replaces is kept
    // for the destructor.
    SweepCoverageTest() { previous_ = TermPoll::SetModalHandler([](TermPoll& w) { w.PollSelections(); }); }
    // Puts the earlier handler back, so that later tests in the same program do not poll by
    // themselves.
    ~SweepCoverageTest() override { TermPoll::SetModalHandler(previous_); }

    // Every combination the dispatch runs a family's entry point for, with that entry point.
    std::map<Combination, std::string> Served() {
        // The location is in the database before the first button is pressed, so a start that
        // looks for places to poll finds one. SelectToDial is -1 because that is how an Access
        // database stores True.
        test::WorkingFolder::Insert(installation.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", 1},
                                     {"LocationName", "Chosen"},
                                     {"LocationPhone", "553"},
                                     {"SelectToDial", -1},
                                     {"DialTime", Variant(TimeSerial(11, 0, 0))},
                                     {"DialType", "F"}});
        // The name of the entry point that ran last, shared by every recorder below. If one start
        // runs two of them, the later name replaces the earlier; empty means that none ran.
        std::string ran;
        // Taken by reference, so the assignments below change the instance the dispatch uses; a
        // copy would leave the real entry points in place.
        auto& f = SessionFamilies::Instance();
        // Makes a recorder for an entry point without arguments. The inner lambda copies the
        // pointer name, because the parameter is gone once record returns, while the literal it
        // points to remains. It refers to ran, so that the write reaches the variable above.
        const auto record = [&ran](const char* name) { return [&ran, name] { ran = name; }; };
        f.CommLoop = record("CommLoop");
        f.EthLoop = record("EthLoop");
        f.LANLoop = record("LANLoop");
        f.CommLoopATS = record("CommLoopATS");
        f.LANLoopATS = record("LANLoopATS");
        f.CommLoopRSI = record("CommLoopRSI");
        f.LANLoopRSI = record("LANLoopRSI");
        // Written out because this entry point takes an argument, which the recorders made by
        // record do not accept. The argument is left unchanged.
        f.EthLoopRSI = [&ran](int16_t&) { ran = "EthLoopRSI"; };
        f.CommLoopTC = record("CommLoopTC");
        f.CommLoopTCB = record("CommLoopTCB");
        // The list builders count as entry points as well: a combination that gets no further than
        // building its poll list is still served. If a loop runs after the builder, the loop's
        // name is the one kept.
        f.BuildTimedPollList = record("BuildTimedPollList");
        f.BuildSelectedPollList = record("BuildSelectedPollList");
        f.NewKx7HostManager = [&ran] { return std::make_unique<FakeHost>(ran); };
        std::map<Combination, std::string> served;
        SessionControl& control = window.control;
        // Tries all 11 types, 5 methods and 3 modes, 165 starts in all, including those the
        // dispatch turns away. The bounds are plain numbers and have to grow together with kTypes
        // and kMethods.
        for (int type = 1; type <= 11; ++type) {
            for (int method = 1; method <= 5; ++method) {
                for (const Mode mode : {Mode::Auto, Mode::Call, Mode::Host}) {
                    // Type and method are set before the button is pressed, since the click
                    // handlers take no arguments and the choice has to be in place when they run.
                    Globals::TerminalType = type;
                    Globals::ConnectionType = method;
                    // Without this, a combination that reaches no entry point would be credited
                    // with the name left by the one before it.
                    ran.clear();
                    // Declared inside the loop, so each combination has its own recorder, alive
                    // from before its button is pressed until after the session is ended.
                    MessageBoxRecorder boxes;
                    switch (mode) {
                        case Mode::Auto: control.AutoDialButton_Click(); break;
                        case Mode::Call: control.CallButton_Click(); break;
                        case Mode::Host: control.HostBeginButton_Click(); break;
                    }
                    // A combination that ran nothing gets no entry at all, so being in the map is
                    // what "served" means to both tests. The value is used only in the first
                    // test's failure message.
                    if (!ran.empty()) served[{type, method, mode}] = ran;
                    // Pressed after every start, served or not, so that one combination's session
                    // is ended before the next begins on the same control.
                    control.EndButton_Click();
                }
            }
        }
        return served;
    }

  private:
    TermPoll::ModalHandler previous_;
};

// Compares the table with the dispatch in both directions: each row must name a served
// combination, and each served combination must have a row. A combination without a row is thus a
// statement too: Fingerprint over Modem in Host mode has none, so the test fails if the dispatch
// starts to serve it.
TEST_F(SweepCoverageTest, EverySessionTheProgramServesHasARoadInTheStopSweep) {
    const std::map<Combination, std::string> served = Served();
    // If nothing was served, the test stops here with one failure, where going on would give one
    // for every row of the table.
    ASSERT_FALSE(served.empty());
    const std::set<std::string> roads = SweepRoads();
    // Same guard for the sweep: one clear message when its suite is absent or renamed, not a
    // failure for every road in the table.
    ASSERT_FALSE(roads.empty()) << "no road of the sweep registered";

    std::map<Combination, const Cover*> covered;
    for (const Cover& cover : Covers()) {
        // Exactly one of the two may be filled. With roads and no reason the comparison is false
        // against true and passes; with both empty it is true against true and fails, as it does
        // with both filled.
        EXPECT_NE(cover.roads.empty(), cover.reason.empty()) << "roads or a reason: " << cover.reason;
        for (const std::string& road : cover.roads) EXPECT_TRUE(roads.contains(road)) << "no road named " << road;
        for (const int type : cover.types)
            for (const int method : cover.methods) {
                const Combination c{type, method, cover.mode};
                // Checked before the assignment below, which would otherwise hide the duplicate by
                // replacing the earlier row. The test goes on, so all faults of the table show in
                // one run.
                EXPECT_FALSE(covered.contains(c)) << "two rows for " << Named(c);
                covered[c] = &cover;
                // A reason does not excuse a row from this check. The refused D-Series rows have
                // to be served as well: the dispatch reaches an entry point for them, and the
                // refusal they describe comes after that.
                EXPECT_TRUE(served.contains(c)) << "a row for a session not served: " << Named(c);
            }
    }
    // The other direction, which catches a session newly added to the dispatch. The entry point's
    // name in the message tells which family's loop it reached.
    for (const auto& [c, loop] : served)
        if (!covered.contains(c)) ADD_FAILURE() << "no road in the stop sweep for " << Named(c) << " (" << loop << ")";
}

// Checks the clocks' side of the sweep by type and method. Only the names of roads and the
// presence of reasons are tested here; whether a road's peer really answers, stays silent or is
// slow rests on the row being filled in correctly.
TEST_F(SweepCoverageTest, EveryPeerTheProgramReachesAnswersIsSilentAndIsSlowOnSomeRoad) {
    std::set<std::pair<int, int>> served;
    // Drops the mode, so several combinations fold into one pair: HandPunch over Serial is served
    // in Auto, Call and Host and gives the single pair {3, 2}.
    for (const auto& [c, loop] : Served()) served.insert({std::get<0>(c), std::get<1>(c)});
    ASSERT_FALSE(served.empty());
    const std::set<std::string> roads = SweepRoads();

    std::set<std::pair<int, int>> covered;
    for (const PeerCover& cover : PeerCovers()) {
        // True only when all three kinds have at least one road; one empty list is enough to make
        // the row need a reason.
        const bool whole = !cover.answers.empty() && !cover.silent.empty() && !cover.slow.empty();
        // A full row such as ZON over Ethernet compares true with false and passes. The wand over
        // Ethernet has answering roads only, so it compares false with true and passes through its
        // reason. A full row with a reason fails, so a reason has to go once the missing roads are
        // added.
        EXPECT_NE(whole, !cover.reason.empty()) << "a kind of peer with no road needs a reason, and only then: "
                                                << cover.reason;
        // Goes through the lists by pointer, which avoids copying them. Empty lists add nothing,
        // so a row with a reason still has the roads it does name checked.
        for (const auto* kind : {&cover.answers, &cover.silent, &cover.slow})
            for (const std::string& road : *kind) EXPECT_TRUE(roads.contains(road)) << "no road named " << road;
        for (const int type : cover.types) {
            const std::pair<int, int> pair{type, cover.method};
            // Built before the pair is checked against the served ones, so the numbers in a row
            // have to be valid indexes into both name lists, counted from 1.
            const std::string named = std::string(kTypes[type - 1]) + " over " + kMethods[cover.method - 1];
            // insert reports false when the pair is already there. Adding type 7 to the Ethernet
            // row of types 8 and 9, for instance, would fail here, since the Prodigy has its own
            // row.
            EXPECT_TRUE(covered.insert(pair).second) << "two rows for " << named;
            EXPECT_TRUE(served.contains(pair)) << "a row for a peer not served: " << named;
        }
    }
    // Finds the pairs the dispatch serves that no row describes, such as a known type newly served
    // over another method.
    for (const auto& [type, method] : served)
        if (!covered.contains({type, method}))
            ADD_FAILURE() << "no peer row for " << kTypes[type - 1] << " over " << kMethods[method - 1];
}

}  // namespace
}  // namespace qv
