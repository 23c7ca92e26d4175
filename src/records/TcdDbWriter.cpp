/*
 * Stores punch records as rows of the clock database. The constructor opens the record set that
 * WriteRecord then adds to, one AddNew and Update for each record. AmountColumn picks the one
 * column that takes the amount. CloseWriter drops the record set, and a null rows_ is from then on
 * the mark of a closed writer.
 */
#include "records/TcdDbWriter.h"

#include <optional>
#include <string>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"

namespace qv {

namespace {

using classlib::OleDate;
using classlib::Variant;

Variant OrNull(const std::optional<OleDate>& value) {
    return value ? Variant(*value) : Variant::Null();
}

// The amount as its single-precision text reads (1.1, not 1.100000023841858).
Variant AmountValue(const std::optional<float>& amount) {
    // A missing amount is written as Null, which keeps it apart from an amount of 0.
    if (!amount) return Variant::Null();
    return Variant(classlib::Val(classlib::CStrSingle(*amount)));
}

}  // namespace

TcdDbWriter::TcdDbWriter(std::shared_ptr<dao::Database> database) : database_(std::move(database)) {
    // The member is tested, not the parameter, which has been moved from and is null by now.
    if (!database_) throw classlib::RuntimeError(91);
    rows_ = database_->OpenRecordset("Clock Data Table", dao::RecordsetType::Table);
}

TcdDbWriter::~TcdDbWriter() {
    // During destruction the call resolves to this class's own CloseWriter; after an earlier
    // explicit close it does nothing.
    CloseWriter();
}

void TcdDbWriter::WriteRecord(const TcdRecord& record) {
    if (!rows_) throw classlib::RuntimeError(91);
    // The new row is held in the record set's edit buffer until Update, so an error while a field
    // is set leaves the table without a partial row.
    rows_->AddNew();
    rows_->SetField("Punch", Variant(record.SequenceNumber()));
    rows_->SetField("Card ID", Variant(static_cast<double>(record.BadgeId())));
    rows_->SetField("Department", record.Department() ? Variant(*record.Department()) : Variant::Null());
    rows_->SetField("JobNumber", Variant(record.JobNumber()));
    rows_->SetField("Level4", Variant(record.Level4()));
    rows_->SetField("Level5", Variant(record.Level5()));
    rows_->SetField("Punch Type", Variant(record.PunchType()));
    rows_->SetField("Date In", OrNull(record.DateIn()));
    rows_->SetField("Time In", OrNull(record.TimeIn()));
    rows_->SetField("Date Out", OrNull(record.DateOut()));
    rows_->SetField("Time Out", OrNull(record.Timeout()));
    // Just one amount column is set per row; a "T" punch of 8 puts 8 into "Tips" and assigns none
    // of the others.
    rows_->SetField(AmountColumn(record.PunchType()), AmountValue(record.Amount()));
    rows_->Update();
}

void TcdDbWriter::CloseWriter() {
    if (!rows_) return;
    rows_->Close();
    // The record set is released before the reference to the database it was opened from.
    rows_.reset();
    database_.reset();
}

const char* TcdDbWriter::AmountColumn(std::string_view punchType) {
    // The length test keeps longer types from matching on their first letter, so "BI" goes to
    // "Quantity" and not to "Bonus", and it guards the index against empty text.
    if (punchType.size() == 1) {
        switch (punchType[0]) {
            case 'T':
                return "Tips";
            case 'A':
                return "Advances";
            case 'X':
                return "Other";
            case 'S':
                return "Sick";
            case 'V':
                return "Vacation";
            case 'P':
                return "Personal";
            case 'B':
                return "Bonus";
            case 'H':
                return "Holiday";
            default:
                break;
        }
    }
    return "Quantity";
}

std::unique_ptr<TcdDbWriter> NewTcdDbWriter(std::shared_ptr<dao::Database> database) {
    return std::make_unique<TcdDbWriter>(std::move(database));
}

}  // namespace qv
