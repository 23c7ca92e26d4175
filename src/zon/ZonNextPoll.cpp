/*
 * Finds the clock entries due soonest by comparing whole minutes of the day, and builds the
 * waiting text that goes before the next poll. Next keeps no state; Show passes its text on to
 * next_.
 */
#include "zon/ZonNextPoll.h"

#include "core/ClockEntryCollection.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/StepErrors.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"

namespace qv {

using classlib::OleDate;

namespace {

const std::string kMarker = " Next poll: ";
constexpr int kMinutesPerDay = 24 * 60;

}  // namespace

std::string ZonNextPoll::Next(const ClockEntryCollection& list, OleDate now, bool minutePolled, OleDate& when) {
    const int nowMinute = classlib::Hour(now) * 60 + classlib::Minute(now);
    std::string names;
    // One more than the longest possible wait, so an entry polled this minute, a full 1440 minutes
    // away, can still be chosen.
    int nextIn = kMinutesPerDay + 1;
    for (const auto& entry : list) {
        const classlib::Variant& dialTime = entry->TimeOfDay();
        if (!classlib::IsDate(dialTime)) continue;
        const OleDate time = classlib::CDate(dialTime);
        // As the list's timer reads it: a dial time with a date is never due.
        if (classlib::DateValue(time) != OleDate()) continue;
        const int minute = classlib::Hour(time) * 60 + classlib::Minute(time);
        int in = minute - nowMinute;
        if (in < 0 || (in == 0 && minutePolled)) in += kMinutesPerDay;
        if (in < nextIn) {
            names = entry->Name();
            nextIn = in;
        } else if (in == nextIn) {
            names += ", " + entry->Name();
        }
    }
    // Counting from midnight drops the seconds and rolls past 1440 into tomorrow: at 23:50 a 00:10
    // entry gives 1430 + 20 = 1450. Without a name `when` stays untouched.
    if (!names.empty()) when = classlib::DateAdd("n", nowMinute + nextIn, classlib::DateValue(now));
    return names;
}

void ZonNextPoll::Show(const std::string& waiting, const std::string& name, OleDate when, bool line) {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    std::string lead = waiting;
    StepErrors::Quietly("Next poll status", [&] {
        const std::string caption = window->StatusCaption();
        // Cutting at the marker keeps an earlier next-poll text from piling up; without a marker
        // the whole caption stays.
        if (caption.starts_with("Waiting")) lead = caption.substr(0, caption.find(kMarker));
    });
    if (!lead.ends_with('.')) lead += '.';
    next_.Show(name, when, lead, line);
}

}  // namespace qv
