#pragma once
// The poll list window's grid as the session loops walk it (IPollList): the
// rows of the grid's model with one current row of their own.
#include "core/IPollList.h"

namespace qv {

class TableGridModel;

class PollListGrid : public IPollList {
  public:
    explicit PollListGrid(TableGridModel& model) : model_(model) {}

    int32_t RowCount() override;
    void MoveFirst() override { row_ = 0; }
    void MoveNext() override;
    bool Eof() override { return row_ >= RowCount(); }
    classlib::Variant Bookmark() override;
    void SetBookmark(const classlib::Variant& bookmark) override;
    std::string CellText(int column) override;
    classlib::Variant CellValue(int column) override;

    // The current row's index (RowCount() past the end).
    int Row() const { return row_; }
    void SetRow(int row) { row_ = row; }
    // The bookmark text of a row.
    classlib::Variant BookmarkOf(int row);

  private:
    TableGridModel& model_;
    int row_ = 0;
};

}  // namespace qv
