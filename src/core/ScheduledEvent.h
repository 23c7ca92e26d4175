#pragma once
// One daily event at a time of day, to the second: the automatic start
// waits for its begin time with one.
#include "platform/classlib/Variant.h"

namespace qv {

class ScheduledEvent {
  public:
    classlib::OleDate TimeOfDay() const { return timeOfDay_; }
    // Keeps the hour, minute and second; the date part is dropped.
    void SetTimeOfDay(classlib::OleDate value);
    // NextEvent becomes the date of d at TimeOfDay, or the next day when d
    // has already reached that moment.
    void SetNextAfter(classlib::OleDate d);
    classlib::OleDate NextEvent() const { return nextEvent_; }
    // d is at or after NextEvent, in whole seconds.
    bool Elapsed(classlib::OleDate d) const;

  private:
    classlib::OleDate timeOfDay_;
    classlib::OleDate nextEvent_;
};

}  // namespace qv
