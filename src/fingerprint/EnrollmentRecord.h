#pragma once
// What a row object of the enrollment tables knows of itself: new (key 0),
// changed since it was loaded or saved (dirty), marked for deletion.
#include <cstdint>

namespace qv {

class EnrollmentRecord {
  public:
    bool IsDeleted() const { return deleted_; }
    void Delete() { deleted_ = true; }
    bool IsNew() const { return key_ == 0; }
    bool IsDirty() const { return dirty_; }

    int32_t EnrollmentId() const { return enrollmentId_; }
    void SetEnrollmentId(int32_t value) {
        enrollmentId_ = value;
        dirty_ = true;
    }

    // Saves the record through its table's access object: a deleted record's
    // row goes (the record is then new and clean); a dirty one is inserted
    // or updated; a clean one is not written.
    template <class Access, class Record>
    static void Save(Record& record, Access& access) {
        if (record.deleted_) {
            if (!record.IsNew()) access.Delete(record.key_);
            record.key_ = 0;
            record.deleted_ = false;
            record.dirty_ = false;
            return;
        }
        if (!record.dirty_) return;
        if (record.IsNew()) {
            int32_t key = 0;
            access.Insert(record, key);
            record.key_ = key;
        } else {
            access.Update(record);
        }
        record.dirty_ = false;
    }

  protected:
    int32_t key_ = 0;
    int32_t enrollmentId_ = 0;
    bool deleted_ = false;
    bool dirty_ = false;
};

}  // namespace qv
