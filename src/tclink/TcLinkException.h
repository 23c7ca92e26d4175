#pragma once
// The library's one exception: a clock refused a setting command. It is a
// class library exception (callers catch it as one) and saves and restores
// its record under "Base". It carries nothing from the clock.
#include "common/PersistableException.h"
#include "tclink/TcLinkObject.h"

namespace tclink {

class TcLinkException : public qv::PersistableException, public TcLinkObject {
  public:
    static constexpr int32_t kResultCode = static_cast<int32_t>(0x80053880);

    TcLinkException();

    std::string TypeName() const override { return "TcLink.TcLinkException"; }
    std::shared_ptr<const Exception> Clone() const override { return std::make_shared<TcLinkException>(*this); }
};

}  // namespace tclink
