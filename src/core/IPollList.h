#pragma once
// The poll list as the session loops walk it: the rows of table "PollT" in
// the poll list window's grid, one current row, by column index:
// 0 LocationID, 1 LocationName, 2 LocationPhone (phone number or IP address),
// 3 SelectToDial, 4 DialTime, 5 DialType (the poll type letter).
// The loops move the current row; they do not change cells.
#include <cstdint>
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class IPollList {
  public:
    static constexpr int kLocationId = 0;
    static constexpr int kLocationName = 1;
    static constexpr int kLocationPhone = 2;
    static constexpr int kSelectToDial = 3;
    static constexpr int kDialTime = 4;
    static constexpr int kDialType = 5;

    virtual ~IPollList() = default;

    virtual int32_t RowCount() = 0;
    virtual void MoveFirst() = 0;
    // Past the last row the list stands after its end (Eof).
    virtual void MoveNext() = 0;
    virtual bool Eof() = 0;
    // The current row's bookmark as text (EventSchedule::KeyOf of its bytes),
    // so that it compares as text and keys the event schedule; Empty past
    // the end. Setting one makes that row current; an unknown one leaves the
    // list after its end.
    virtual classlib::Variant Bookmark() = 0;
    virtual void SetBookmark(const classlib::Variant& bookmark) = 0;
    // A cell of the current row: its text as the grid shows it (empty for
    // Null and past the end), and its value.
    virtual std::string CellText(int column) = 0;
    virtual classlib::Variant CellValue(int column) = 0;
};

}  // namespace qv
