/*
 * Fills the four counts from one reply line and compares two records by them.
 */
#include "tclink/DatabaseInfo.h"

#include "platform/classlib/Exception.h"
#include "tclink/ReplyFields.h"

namespace tclink {

bool DatabaseInfo::Equals(const DatabaseInfo* other) const {
    if (!other) throw classlib::RuntimeError(91);
    return StaffCount == other->StaffCount && FingerPrintCount == other->FingerPrintCount &&
           TransactionCount == other->TransactionCount &&
           DownloadedTransactionCount == other->DownloadedTransactionCount;
}

void DatabaseInfo::Parse(const std::string& data) {
    ReplyFields fields(data);
    // Field 0 is not read. The counts are stored one by one, so a later field that fails to
    // convert leaves the earlier ones already changed.
    StaffCount = fields.Long(1);
    FingerPrintCount = fields.Long(2);
    TransactionCount = fields.Long(3);
    DownloadedTransactionCount = fields.Long(4);
}

}  // namespace tclink
