/*
 * Runs the SQL and record set steps for one table whose name and key column are given at
 * construction. Init must come first, as the other row operations use its database. Callers supply
 * callbacks that write the fields or read each row, and a Closing guard ends each record set
 * opened here.
 */
#include "fingerprint/EnrollmentTable.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "records/DaoRecordSet.h"

namespace qv {

using classlib::Variant;

namespace {
// Closes the record set on the way out, also on an error.
struct Closing {
    dao::Recordset& rs;
    ~Closing() {
        // An exception leaving a destructor would end the program, so a failed close is swallowed
        // and an earlier error can still pass on.
        try {
            rs.Close();
        } catch (...) {
        }
    }
};
}  // namespace

void EnrollmentTable::Init(std::shared_ptr<dao::Database> database) {
    if (!database) throw classlib::ArgumentException("Database cannot be Nothing.", "Database");
    database_ = std::move(database);
}

void EnrollmentTable::DeleteRow(int32_t key) {
    // Names cannot be bound as parameters, so they are joined into the text; the key value is
    // bound.
    database_->Execute("DELETE FROM " + table_ + " WHERE " + key_ + "=?", {Variant(key)});
}

int32_t EnrollmentTable::InsertRow(const WriteFields& write) {
    auto rs = database_->OpenRecordset(table_, dao::RecordsetType::Table);
    Closing closing{*rs};
    rs->AddNew();
    write(*rs);
    // Read while the new row is still being edited: in DAO, Update does not leave the record set
    // on the added row.
    const int32_t key = classlib::CLng(rs->Field(key_));
    rs->Update();
    return key;
}

void EnrollmentTable::UpdateRow(int32_t key, const WriteFields& write) {
    auto rs = database_->OpenRecordset("SELECT * FROM " + table_ + " WHERE " + key_ + "=?",
                                       dao::RecordsetType::Dynaset, {Variant(key)});
    Closing closing{*rs};
    if (rs->RecordCount() != 1) return;
    rs->Edit();
    write(*rs);
    rs->Update();
}

void EnrollmentTable::ReadRows(int32_t enrollmentId, const std::function<void(IRecordSet&)>& read) {
    std::shared_ptr<dao::Recordset> rs = database_->OpenRecordset(
        "SELECT * FROM " + table_ + " WHERE EnrollmentId=?", dao::RecordsetType::ForwardOnly, {Variant(enrollmentId)});
    Closing closing{*rs};
    auto rows = NewDaoRecordSet(rs);
    // The same object is passed each time and then moved on, so read must copy what it wants to
    // keep.
    for (; !rows->Eof(); rows->MoveNext()) read(*rows);
}

void EnrollmentTable::RequireRow(IRecordSet* source) {
    if (!source) throw classlib::ArgumentException("Source cannot be Nothing.", "Source");
    if (source->Eof()) throw classlib::InvalidOperationException("No record to read from Source.");
}

// A Null field becomes the empty text instead of reaching CStr.
std::string EnrollmentTable::Text(const Variant& value) { return value.IsNull() ? std::string() : classlib::CStr(value); }

}  // namespace qv
