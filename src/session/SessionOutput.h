#pragma once
// The session code's way to the main window: status lines, the status panel
// and the End action, through the registered IMainWindow. Without a
// registered window (tests of a lone part) the output is dropped.
#include <string>
#include <vector>

#include "core/IMainWindow.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Variant.h"

namespace qv {

class SessionOutput {
  public:
    static IMainWindow* Window();

    // LogLine of the main window: a format and its values; a text alone is
    // written as it stands.
    template <class... Args>
    static void LogLine(const std::string& format, const Args&... values) {
        WriteLine(format, {classlib::ToVariant(values)...});
    }
    // The format with the present date and time as {0}.
    static void LogLineNow(const std::string& format);
    static void WriteLine(const std::string& format, const std::vector<classlib::Variant>& values);

    // The status panel's caption.
    static void Status(const std::string& caption);
    // The End action of the session control, through the main window.
    static void End();
    static void BusyPointer(bool busy);
};

}  // namespace qv
