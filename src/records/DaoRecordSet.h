#pragma once
// IRecordSet over a record set of the database engine, which the caller opens
// with its own SQL. Every operation is one call on that record set; its
// failures reach the caller unchanged.
#include <memory>

#include "platform/dao/Recordset.h"
#include "records/IRecordSet.h"

namespace qv {

class DaoRecordSet : public IRecordSet {
  public:
    // Raises ArgumentNullException "rs cannot be Nothing." for a null set.
    explicit DaoRecordSet(std::shared_ptr<dao::Recordset> rs);

    // A text names the field; a whole number is its position from 0.
    classlib::Variant Field(const classlib::Variant& index) override;
    void SetField(const classlib::Variant& index, const classlib::Variant& value) override;
    int32_t RecordCount() override { return rs_->RecordCount(); }
    bool Eof() override { return rs_->Eof(); }
    void MoveNext() override { rs_->MoveNext(); }
    // Closes the record set; the object keeps holding it.
    void CloseRecordSet() override { rs_->Close(); }
    void AddNew() override { rs_->AddNew(); }
    void CancelUpdate(int32_t updateKind = 1) override { rs_->CancelUpdate(updateKind); }
    void Update(int32_t updateKind = 1, bool force = false) override { rs_->Update(updateKind, force); }

  private:
    std::shared_ptr<dao::Recordset> rs_;
};

std::unique_ptr<DaoRecordSet> NewDaoRecordSet(std::shared_ptr<dao::Recordset> rs);

}  // namespace qv
