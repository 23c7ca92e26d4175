/*
 * Steps through a table model by index and turns its row bookmarks into keys by which a row can be
 * found again; past the last row, reads give empty values.
 */
#include "session/PollListGrid.h"

#include "core/EventSchedule.h"
#include "platform/classlib/Strings.h"
#include "session/TableGridModel.h"

namespace qv {

using classlib::Variant;

int32_t PollListGrid::RowCount() {
    return model_.rowCount();
}

void PollListGrid::MoveNext() {
    // Stops at RowCount(), so further calls stay at the end.
    if (row_ < RowCount()) ++row_;
}

Variant PollListGrid::BookmarkOf(int row) {
    const auto bytes = classlib::Strings::Int32ToBytes(static_cast<int32_t>(model_.RowBookmark(row)));
    return Variant(EventSchedule::KeyOf(std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

Variant PollListGrid::Bookmark() {
    if (Eof()) return Variant();
    return BookmarkOf(row_);
}

void PollListGrid::SetBookmark(const Variant& bookmark) {
    const int count = RowCount();
    // Linear search, first match wins; with 3 rows and no match, row ends at 3 and Eof() becomes
    // true.
    int row = 0;
    while (row < count && !(BookmarkOf(row) == bookmark)) ++row;
    row_ = row;
}

std::string PollListGrid::CellText(int column) {
    if (Eof()) return {};
    return model_.Text(row_, column);
}

Variant PollListGrid::CellValue(int column) {
    if (Eof()) return Variant();
    return model_.Value(row_, column);
}

}  // namespace qv
