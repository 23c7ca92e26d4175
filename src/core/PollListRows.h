#pragma once
// Small readings of the poll list that the session loops of every family share.
#include <string>

#include "core/IPollList.h"
#include "platform/classlib/Variant.h"

namespace qv {

class EventSchedule;
class IMainWindow;

class PollListRows {
  public:
    // The Auto session's dial times; RuntimeError 91 when there is none.
    static EventSchedule& Schedule(IMainWindow& window);
    // A bookmark compared as text; an empty one reads as the empty text.
    static std::string KeyText(const classlib::Variant& bookmark);
    // The cell's text of the current row; empty when it cannot be read.
    static std::string Cell(IPollList& grid, int column);
};

}  // namespace qv
