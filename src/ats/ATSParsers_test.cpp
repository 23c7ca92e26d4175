// The punch parsers of the three models, on whole packets as the clock frames them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ats/AtsBytes_test.h"

#include "ats/ATSCyberSeriesParser.h"
#include "ats/ATSESeriesParser.h"
#include "ats/ATSParserFactory.h"
#include "ats/ATSProdigyParser.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "tests/support/SimulatedAtsClock.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using test::RS;

// Frames the text as the unit's packet and parses it. The type must be 2, 6 or 7, because the
// factory's pointer is used without a null test.
std::shared_ptr<TCDPacket> Parse(int type, int unit, const std::string& text) {
    return ATSParserFactory::Create(type)->Parse(SimulatedAtsClock::Frame(unit, text));
}

TEST(ATSParsersTest, ESeriesPunchWithJobAndWithout) {
    auto in = Parse(2, 5, SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12", "7"));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->clockId(), 5);
    EXPECT_EQ(in->PunchType(), 1);
    EXPECT_EQ(in->BadgeId(), 1234);
    // The stamp is yymmddhhnn, so "2403150800" is 15 March 2024, 08:00, with the seconds at 0.
    EXPECT_EQ(in->Timestamp(), classlib::DateTimeSerial(2024, 3, 15, 8, 0, 0));
    EXPECT_EQ(in->DepartmentCode(), "12");
    EXPECT_EQ(in->JobCode(), "7");

    // The trailer never reaches the last field, closed by RS or not.
    for (const bool closed : {true, false}) {
        // Function code 5 reads as punch type 2 on this model. std::nullopt leaves the job out, so
        // the job must come back empty and not as bytes of the trailer.
        auto out = Parse(2, 1, SimulatedAtsClock::ESeriesPunch(5, "1234", "2403151630", "12", std::nullopt, closed));
        EXPECT_EQ(out->PunchType(), 2);
        EXPECT_EQ(out->DepartmentCode(), "12");
        EXPECT_EQ(out->JobCode(), "");
        auto job = Parse(2, 1, SimulatedAtsClock::ESeriesPunch(1, "1234", "2403151630", "12", "77", closed));
        EXPECT_EQ(job->JobCode(), "77");
    }
}

TEST(ATSParsersTest, FunctionCodesByModel) {
    // The index is the function code sent and the value the punch type expected. Code 3 gives 6 on
    // the E-Series and CyberSeries but 4 on the Prodigy; codes 0 and 6 to 9 give 0 on all three.
    const int eSeries[] = {0, 1, 4, 6, 7, 2, 0, 0, 0, 0};
    const int prodigy[] = {0, 1, 2, 4, 6, 7, 0, 0, 0, 0};
    for (int code = 0; code <= 9; ++code) {
        EXPECT_EQ(Parse(2, 1, SimulatedAtsClock::ESeriesPunch(code, "1", "2403150800", "0"))->PunchType(), eSeries[code]);
        EXPECT_EQ(Parse(6, 1, SimulatedAtsClock::TaggedPunch(code, "1", "2403150800"))->PunchType(), eSeries[code]);
        EXPECT_EQ(Parse(7, 1, SimulatedAtsClock::TaggedPunch(code, "1", "2403150800"))->PunchType(), prodigy[code]);
    }
}

TEST(ATSParsersTest, TaggedFields) {
    // The badge keeps its leading digits, so "1234xyz" reads as 1234, where the E-Series parser
    // raises for "12x4". The department loses its blanks and leading zeros, and a job of zeros
    // alone counts as no job.
    auto punch = Parse(6, 1, SimulatedAtsClock::TaggedPunch(1, "1234xyz", "0912312359", "  0012", "000"));
    EXPECT_EQ(punch->BadgeId(), 1234);
    EXPECT_EQ(punch->DepartmentCode(), "12");
    EXPECT_EQ(punch->JobCode(), "");
    EXPECT_EQ(punch->Timestamp(), classlib::DateTimeSerial(2009, 12, 31, 23, 59, 0));
    // A later field of the same tag wins; unknown tags and short fields are skipped.
    auto later = Parse(6, 1, "PN0012403150800" + RS + "1   A 55" + RS + "    B 3" + RS + "    B 4" + RS +
                                 "    Z 9" + RS + "ab" + RS);
    EXPECT_EQ(later->BadgeId(), 55);
    EXPECT_EQ(later->DepartmentCode(), "4");
    // No badge field leaves the badge unset.
    EXPECT_EQ(Parse(6, 1, "PN0012403150800" + RS + "1   B 3" + RS)->BadgeId(), 0);
}

TEST(ATSParsersTest, TimeStampsCarryOver) {
    // Month 00 of 2024 carries back to December 2023.
    EXPECT_EQ(Parse(6, 1, SimulatedAtsClock::TaggedPunch(1, "1", "2400150800"))->Timestamp(),
              classlib::DateTimeSerial(2023, 12, 15, 8, 0, 0));
    // Month 13 of 2024 is January 2025, and day 0 of that is the day before its first: 31 December
    // 2024.
    EXPECT_EQ(Parse(6, 1, SimulatedAtsClock::TaggedPunch(1, "1", "2413000800"))->Timestamp(),
              classlib::DateTimeSerial(2024, 12, 31, 8, 0, 0));
}

TEST(ATSParsersTest, NotAPunchOrNoParser) {
    // A packet that is no punch gives a null result and not an error. The header is
    // case-sensitive: "pB" is not "PB".
    EXPECT_FALSE(Parse(2, 1, "pB0011" + RS + "1" + RS + "T2403150800" + RS + "1" + RS));
    EXPECT_FALSE(Parse(6, 1, "BS00" + RS));
    EXPECT_FALSE(ATSParserFactory::Create(8));
    EXPECT_FALSE(ATSParserFactory::Create(9));
    EXPECT_FALSE(ATSParserFactory::Create(1));
}

TEST(ATSParsersTest, MalformedPunchesRaise) {
    // Gives the number of the error raised, or 0 when the packet parses, so a malformed packet
    // that is accepted fails the comparison too.
    auto number = [](int type, const std::string& text) {
        try {
            Parse(type, 1, text);
        } catch (const classlib::RuntimeError& error) {
            return error.Number();
        }
        return 0;
    };
    // The numbers are the Visual Basic ones: 13 type mismatch, 9 subscript out of range, 6
    // overflow.
    EXPECT_EQ(number(2, SimulatedAtsClock::ESeriesPunch(1, "12x4", "2403150800", "1")), 13);
    EXPECT_EQ(number(2, SimulatedAtsClock::ESeriesPunch(1, "1234", "24031508xx", "1")), 13);
    EXPECT_EQ(number(2, "PB001x" + RS + "1" + RS + "T2403150800" + RS + "1" + RS), 13);
    EXPECT_EQ(number(2, "PB0011" + RS + "1" + RS + "T2403150800"), 9);
    // The stamp stops after the hour, so there are no minutes to read.
    EXPECT_EQ(number(2, "PB0011" + RS + "1" + RS + "T24031508" + RS + "1" + RS), 9);
    // The trailer stands where the time stamp should.
    EXPECT_EQ(number(6, "PN001240315"), 13);
    EXPECT_EQ(number(6, "PN0012403150800"), 9);
    // 99999999999 is beyond 2147483647, the largest 32-bit integer.
    EXPECT_EQ(number(2, SimulatedAtsClock::ESeriesPunch(1, "99999999999", "2403150800", "1")), 6);
}

// An E-Series clock set up as another model: its punch is refused with a
// cause that names both models and what to check, not a bare "Type mismatch".
TEST(ATSParsersTest, AnESeriesPunchReadAsAnotherModelSaysToCheckTheClocksModel) {
    for (const auto& [type, model] : {std::pair{6, "CyberSeries"}, std::pair{7, "Prodigy"}}) {
        SCOPED_TRACE(model);
        // The second punch is written by hand to cover the "PK" header and a last field without a
        // closing RS.
        for (const std::string& punch : {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12"),
                                         std::string("PK0011") + RS + "1234" + RS + "T2403150800" + RS + "1"}) {
            try {
                Parse(type, 1, punch);
                // Reached only when Parse did not raise, which would otherwise let the test pass
                // unnoticed.
                ADD_FAILURE() << "read as a " << model << " punch";
            } catch (const classlib::RuntimeError& error) {
                EXPECT_EQ(error.Number(), 13);
                EXPECT_THAT(error.what(), testing::HasSubstr(std::string("not a ") + model + " packet"));
                EXPECT_THAT(error.what(), testing::HasSubstr("is an E-Series punch); check the clock's model"));
            }
        }
    }
    // Its own model's punches still read.
    EXPECT_EQ(Parse(6, 1, SimulatedAtsClock::TaggedPunch(1, "1234", "2403150800", "12", ""))->BadgeId(), 1234);
}

}  // namespace
}  // namespace qv
