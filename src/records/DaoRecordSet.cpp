/*
 * Forwards field access to a shared engine record set, choosing lookup by position or by name from
 * the type of the index.
 */
#include "records/DaoRecordSet.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"

namespace qv {

DaoRecordSet::DaoRecordSet(std::shared_ptr<dao::Recordset> rs) : rs_(std::move(rs)) {
    // Tests the member, because the move has already emptied the parameter.
    if (!rs_) throw classlib::ArgumentNullException("rs", "rs cannot be Nothing.");
}

classlib::Variant DaoRecordSet::Field(const classlib::Variant& index) {
    // Field(0) passes a position; Field("Card ID") is no integer and passes a name.
    if (index.IsInteger()) return rs_->Field(index.AsInteger());
    return rs_->Field(classlib::CStr(index));
}

void DaoRecordSet::SetField(const classlib::Variant& index, const classlib::Variant& value) {
    if (index.IsInteger()) {
        rs_->SetField(index.AsInteger(), value);
    } else {
        rs_->SetField(classlib::CStr(index), value);
    }
}

std::unique_ptr<DaoRecordSet> NewDaoRecordSet(std::shared_ptr<dao::Recordset> rs) {
    return std::make_unique<DaoRecordSet>(std::move(rs));
}

}  // namespace qv
