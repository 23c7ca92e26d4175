#include "ats/AtsSessionSteps.h"

#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "records/ScheduleEntry.h"
#include "records/TransferSchedule.h"
#include "records/schedule.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

IMainWindow& AtsSessionSteps::Window() {
    IMainWindow* window = MainWindow::Get();
    if (!window) throw classlib::RuntimeError(91, "The main window is not loaded.");
    return *window;
}

void AtsSessionSteps::Quietly(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
        // The loop goes on with its next step.
    }
}

void AtsSessionSteps::Log(const std::string& format, std::vector<Variant> values) {
    values.insert(values.begin(), Variant(classlib::Now()));
    Quietly([&] { Window().LogLine(format, values); });
}

void AtsSessionSteps::ScheduleStepper::Turn() {
    Quietly([&] {
        const OleDate now = classlib::Time();
        if (!armed_ && now < restedAt_) armed_ = true;
        const int32_t count = Transfer::GetScheduleCount();
        if (!armed_ || count == 0) return;
        int32_t& index = Transfer::ScheduleIndex;
        if (index >= count) index = 0;
        const ScheduleEntry& entry = Transfer::TransferSchedule->Item(index);
        if (entry.DayNum() != classlib::Weekday(classlib::Date()) - 1 || !(entry.time() < now)) return;
        if (++index < count) return;
        index = 0;
        if (Transfer::TransferSchedule->Item(0).DayNum() == Transfer::TransferSchedule->Item(count - 1).DayNum()) {
            armed_ = false;
            restedAt_ = now;
        }
    });
}

}  // namespace qv
