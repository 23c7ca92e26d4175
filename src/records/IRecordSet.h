#pragma once
// The narrow view of a database record set through which tables are read:
// fields by name, the end test and moving on; adding and changing rows too.
#include <cstdint>

#include "platform/classlib/Variant.h"

namespace qv {

class IRecordSet {
  public:
    virtual ~IRecordSet() = default;

    // The field of the current row (or of the row being added) by name, or by
    // position where the record set takes one. A field without a value is Null.
    virtual classlib::Variant Field(const classlib::Variant& index) = 0;
    virtual void SetField(const classlib::Variant& index, const classlib::Variant& value) = 0;
    virtual int32_t RecordCount() = 0;
    // True past the last row ("EOF" is a macro of the C library).
    virtual bool Eof() = 0;
    virtual void MoveNext() = 0;
    virtual void CloseRecordSet() = 0;
    virtual void AddNew() = 0;
    // DAO's update kind (1, a plain update) and force flag.
    virtual void Update(int32_t updateKind = 1, bool force = false) = 0;
    virtual void CancelUpdate(int32_t updateKind = 1) = 0;
};

}  // namespace qv
