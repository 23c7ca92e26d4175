/*
 * A poll list held in memory, whose rows and current position a test can set directly. Bookmarks
 * are made with EventSchedule's own key function, so a schedule loaded from this list and the list
 * itself name a row by the same text.
 */
#pragma once
// Poll-list rows for tests of the session loops, in grid order; a row's
// bookmark is its number's bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EventSchedule.h"
#include "core/IPollList.h"

namespace qv::test {

class FakePollList : public IPollList {
  public:
    struct Row {
        std::string id;
        std::string name;
        std::string phone;
        bool select = false;
        std::string dialTime;
        std::string type = "F";
    };
    std::vector<Row> rows;
    int row = 0;

    // Counts from 1: index 0 gives "1 0 0 0 ".
    static classlib::Variant BookmarkOf(int index) {
        return classlib::Variant(EventSchedule::KeyOf(std::vector<uint8_t>{uint8_t(index + 1), 0, 0, 0}));
    }
    int32_t RowCount() override { return static_cast<int32_t>(rows.size()); }
    void MoveFirst() override { row = 0; }
    void MoveNext() override {
        if (row < RowCount()) ++row;
    }
    bool Eof() override { return row >= RowCount(); }
    classlib::Variant Bookmark() override { return Eof() ? classlib::Variant() : BookmarkOf(row); }
    // Moves the current row while it searches: "2 0 0 0 " stops at index 1, and a bookmark that
    // matches no row leaves the list at its end.
    void SetBookmark(const classlib::Variant& bookmark) override {
        for (row = 0; row < RowCount(); ++row)
            if (BookmarkOf(row).AsString() == EventSchedule::KeyOf(bookmark)) return;
    }
    std::string CellText(int column) override {
        if (Eof()) return {};
        const Row& r = rows[size_t(row)];
        switch (column) {
            case kLocationId:
                return r.id;
            case kLocationName:
                return r.name;
            case kLocationPhone:
                return r.phone;
            case kSelectToDial:
                return r.select ? "True" : "False";
            case kDialTime:
                return r.dialTime;
            // Any column not named above yields the type.
            default:
                return r.type;
        }
    }
    classlib::Variant CellValue(int column) override {
        // The selection comes as a true or false value here but as "True" or "False" from
        // CellText; past the end it is the empty text like the other columns.
        if (column == kSelectToDial && !Eof()) return classlib::Variant(rows[size_t(row)].select);
        return classlib::Variant(CellText(column));
    }
};

}  // namespace qv::test
