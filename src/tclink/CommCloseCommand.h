#pragma once
// Tells the clock the conversation is over: "(commclose)", no clock number,
// no reply read.
#include <memory>

#include "tclink/AnvizUtils.h"

namespace tclink {

class CommCloseCommand : public TcLinkObject {
  public:
    void Execute(const std::shared_ptr<ITCConnection>& cnn) { AnvizUtils::Require(cnn).Send("(commclose)"); }
};

}  // namespace tclink
