#pragma once
// Stands in for the override service where the real one cannot be built:
// records pass unchanged.
#include "records/TcdRecordOverrideService.h"

namespace qv {

class NullTcdRecordOverrideService : public TcdRecordOverrideService {
  public:
    NullTcdRecordOverrideService() = default;
    void OverrideDepartment(TcdRecord&) override {}
    void OverrideJobNumber(TcdRecord&) override {}
};

}  // namespace qv
