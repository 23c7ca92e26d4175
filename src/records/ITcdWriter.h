#pragma once
// Where punch records go: a TCD file or the clock database.
#include "records/TcdRecord.h"

namespace qv {

class ITcdWriter {
  public:
    virtual ~ITcdWriter() = default;
    virtual void WriteRecord(const TcdRecord& record) = 0;
    // Releases what the writer holds; a second call does nothing.
    virtual void CloseWriter() = 0;
};

}  // namespace qv
