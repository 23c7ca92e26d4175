/*
 * Checks the refill helper's two rules about files: where the sequence of moments resumes from a
 * kept value, and which text after a line's numbers counts as the setting. The moment cases run on
 * a virtual clock, and each uses a fresh object, so the kept file is its only link to the past.
 */
#include "platform/sdk/SimulatedRefill.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/classlib/Clock.h"

namespace sdk {
namespace {

int MinuteOfDay(classlib::OleDate when) {
    return classlib::Hour(when) * 60 + classlib::Minute(when);
}

// The moments go on after the one kept by an earlier start, on the same day;
// on a later day they start at 08:00 again.
TEST(SimulatedRefillTest, MomentsGoOnAfterTheKeptOneAndANewDayStartsAtEight) {
    classlib::VirtualClock time(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    classlib::ScopedClock scoped(time);
    const auto folder =
        std::filesystem::temp_directory_path() / ("refill-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Case {
        classlib::OleDate kept;
        int expected;
    };
    for (const Case& c : {Case{classlib::DateTimeSerial(2024, 3, 15, 9, 30, 0), 9 * 60 + 31},
                          Case{classlib::DateTimeSerial(2024, 3, 14, 17, 0, 0), 8 * 60},
                          Case{classlib::DateTimeSerial(2024, 3, 15, 23, 59, 0), 24 * 60}}) {
        // Six decimals of a day are good to about 0.04 seconds, which NextMoment rounds away when
        // it goes to the whole minute.
        std::ofstream(folder / SimulatedRefill::kMomentFile) << std::fixed << c.kept.value << "\n";
        SimulatedRefill refill;
        refill.KeepMomentsIn(folder);
        const classlib::OleDate next = refill.NextMoment();
        // Minutes count from midnight of the 15th, so 00:00 on the 16th reads as 0 + 1440 * 1 =
        // 1440 and not as 0.
        EXPECT_EQ(MinuteOfDay(next) + 24 * 60 * (classlib::Day(next) - 15), c.expected);
    }
    std::filesystem::remove_all(folder);
}

TEST(SimulatedRefillTest, TheSettingIsTheWordAloneAfterTheNumbers) {
    struct Case {
        const char* rest;
        bool ok;
        bool on;
    };
    // In the last case the word was read before the extra text was found, so on is true although
    // the result is false.
    for (const Case& c : {Case{"", true, false}, Case{" \r", true, false}, Case{" refill\r", true, true},
                          Case{" again", false, false}, Case{" refill 2", false, true}}) {
        std::istringstream rest(c.rest);
        bool on = false;
        EXPECT_EQ(SimulatedRefill::ReadSetting(rest, on), c.ok) << '"' << c.rest << '"';
        EXPECT_EQ(on, c.on) << '"' << c.rest << '"';
    }
}

}  // namespace
}  // namespace sdk
