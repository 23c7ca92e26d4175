#pragma once
// What long-running workers (the transfers, the copier, some downloads) report
// through, instead of reaching into the main window. The main window implements
// it; a worker can be given any other implementation.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace qv {

class IMainView {
  public:
    virtual ~IMainView() = default;

    // values[0] is a composite format ("{0}", "{1}", ...) filled with the rest;
    // shown as one line of the communications display. A single value still
    // goes through the formatter; no value at all shows an empty line.
    virtual void WriteLine(const std::vector<classlib::Variant>& values) = 0;
    // text, filled with values when there are any, without a line break.
    virtual void WriteText(const std::string& text, const std::vector<classlib::Variant>& values) = 0;
    // Show and hide the communications error indicator.
    virtual void SetError() = 0;
    virtual void ClearError() = 0;
    // Sets the progress gauge; a value outside its range is ignored.
    virtual void UpdateProgress(int32_t value) = 0;
};

}  // namespace qv
