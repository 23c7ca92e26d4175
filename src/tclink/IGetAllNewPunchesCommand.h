#pragma once
// The whole punch download over one connection, for callers that must keep
// the punches received before a failure.
#include <cstdint>
#include <memory>

#include "tclink/ITCConnection.h"
#include "tclink/ITCPunch.h"

namespace tclink {

class IGetAllNewPunchesCommand : public TcLinkObject {
  public:
    virtual int32_t ClockID() const = 0;
    virtual void SetClockID(int32_t value) = 0;
    virtual void Execute(const std::shared_ptr<ITCConnection>& cnn) = 0;
    // Every punch received by the last Execute, also when it failed.
    virtual const TCPunchList& Punches() const = 0;
};

}  // namespace tclink
