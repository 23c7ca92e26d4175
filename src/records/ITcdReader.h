#pragma once
// Where punch records come from, one at a time.
#include <memory>

#include "records/TcdRecord.h"

namespace qv {

class ITcdReader {
  public:
    virtual ~ITcdReader() = default;
    // Advances to the next record; false at the end.
    virtual bool Read() = 0;
    // The record the last Read produced; null before the first Read and at the end.
    virtual std::shared_ptr<TcdRecord> Record() const = 0;
    virtual void CloseReader() = 0;
};

}  // namespace qv
