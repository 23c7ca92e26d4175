/*
 * Blocks for a given time while messages keep flowing, turns loosely typed values into fixed
 * types, and swaps the main window's status text. The two waits in seconds share SecondsToWait,
 * and each wait holds a WaitScope while it runs. Apart from ToHexText, which throws on overlong
 * text, the conversions answer a classlib::Exception with a default value. ShowStatusText and
 * RestoreStatusText share SavedStatusText, which holds one text, so nested shows do not stack.
 */
#include "core/Globals.h"

#include <cctype>
#include <cmath>

#include "core/MainWindow.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Stopwatch.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/classlib/WaitCount.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

// CLng rounds to whole milliseconds and raises the overflow error past 2147483647, so 0.25 gives
// 250 while 3000000 seconds throws to the caller.
std::chrono::milliseconds SecondsToWait(const Variant& seconds) {
    if (!classlib::IsNumeric(seconds)) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(classlib::CLng(Variant(classlib::CDbl(seconds) * 1000)));
}

}  // namespace

void Globals::WaitSeconds(const Variant& seconds) {
    const classlib::WaitScope wait("Globals::WaitSeconds");
    // The condition never holds, so only the elapsed time or a stop ends the wait.
    events::Rest([] { return false; }, SecondsToWait(seconds));
}

void Globals::WaitSecondsThroughStop(const Variant& seconds) {
    const classlib::WaitScope wait("Globals::WaitSecondsThroughStop", true);
    events::RestThroughStop([] { return false; }, SecondsToWait(seconds));
}

void Globals::BusyWait(double milliseconds) {
    const classlib::WaitScope wait("Globals::BusyWait");
    const auto watch = classlib::Stopwatch::StartNew();
    // DoEvents moves a test's virtual clock on too, or the spin would never end.
    while (static_cast<double>(watch.ElapsedMilliseconds()) < milliseconds && !events::StopDue()) events::DoEvents();
}

bool Globals::ParseBoolean(const std::string& text) {
    std::string lower = text;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "yes" || lower == "on" || lower == "true" || lower == "1") return true;
    if (lower == "no" || lower == "off" || lower == "false" || lower == "0") return false;
    try {
        return classlib::CBool(Variant(text));
    } catch (const classlib::Exception&) {
        return false;
    }
}

int32_t Globals::ToLongOrZero(const Variant& value, bool truncate) {
    try {
        double number = classlib::Val(value);
        // Without this, CLng rounds to the nearest whole number: "12.7abc" reads as 12.7 and gives
        // 13, truncated 12.
        if (truncate) number = std::trunc(number);
        return classlib::CLng(Variant(number));
    } catch (const classlib::Exception&) {
        return 0;
    }
}

OleDate Globals::ToDateOrZero(const Variant& value) {
    try {
        return classlib::CDate(value);
    } catch (const classlib::Exception&) {
        return OleDate();
    }
}

OleDate Globals::TimeOfDayOf(const Variant& value) {
    const OleDate d = ToDateOrZero(value);
    try {
        return classlib::TimeSerial(classlib::Hour(d), classlib::Minute(d), classlib::Second(d));
    } catch (const classlib::Exception&) {
        return OleDate();
    }
}

std::string Globals::ToHexText(const std::string& text) {
    // The original counted characters in a 16-bit integer.
    if (text.size() > 32767) throw classlib::RuntimeError(6);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 4);
    // Reading bytes as unsigned keeps both digit indexes within 0 to 15, also for bytes above
    // 0x7F.
    for (unsigned char c : text) {
        out += " h";
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

void Globals::ShowStatusText(const std::string& text) {
    try {
        IMainWindow* window = MainWindow::Get();
        if (!window || !window->IsShown()) return;
        // Read before the caption is replaced; if this throws, both the caption and the saved text
        // stay as they were.
        SavedStatusText = window->StatusCaption();
        window->SetStatusCaption(text);
        window->RepaintStatus();
    } catch (...) {
        // A status text is never worth a failure.
    }
}

void Globals::RestoreStatusText() {
    // A copy: ShowStatusText overwrites the saved text before it shows its argument.
    const std::string saved = SavedStatusText;
    ShowStatusText(saved);
    // ShowStatusText has just saved the text it replaced, so this must come after it.
    SavedStatusText.clear();
}

}  // namespace qv
