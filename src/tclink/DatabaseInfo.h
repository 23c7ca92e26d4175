#pragma once
// The clock's record counts.
#include <cstdint>
#include <string>

#include "tclink/TcLinkObject.h"

namespace tclink {

class DatabaseInfo : public TcLinkObject {
  public:
    // No other record raises runtime error 91.
    bool Equals(const DatabaseInfo* other) const;
    void Parse(const std::string& data);

    int32_t StaffCount = 0;
    int32_t FingerPrintCount = 0;
    int32_t TransactionCount = 0;
    int32_t DownloadedTransactionCount = 0;
};

}  // namespace tclink
