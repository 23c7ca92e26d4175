/*
 * Turns a time of day into the next moment it falls due. SetTimeOfDay comes before SetNextAfter,
 * which reads it and does not run again when it changes.
 */
#include "core/ScheduledEvent.h"

#include "platform/classlib/VbDate.h"

namespace qv {

using classlib::OleDate;

void ScheduledEvent::SetTimeOfDay(OleDate value) {
    timeOfDay_ =
        classlib::TimeSerial(classlib::Hour(value), classlib::Minute(value), classlib::Second(value));
}

void ScheduledEvent::SetNextAfter(OleDate d) {
    const OleDate day = classlib::DateValue(d);
    nextEvent_ = classlib::DateTimeSerial(classlib::Year(day), classlib::Month(day), classlib::Day(day),
                                          classlib::Hour(timeOfDay_), classlib::Minute(timeOfDay_),
                                          classlib::Second(timeOfDay_));
    // Tests the moment just set: for 08:00:00, a d of 07:59:59 keeps today, 08:00:00 gives
    // tomorrow.
    if (Elapsed(d)) nextEvent_ = classlib::DateAdd("d", 1, nextEvent_);
}

bool ScheduledEvent::Elapsed(OleDate d) const {
    return classlib::DateDiff("s", nextEvent_, d) >= 0;
}

}  // namespace qv
