#pragma once
// Asks the clock how many new punches it holds.
#include <cstdint>
#include <memory>
#include <string>

#include "tclink/ITCConnection.h"
#include "tclink/TcCommand.h"

namespace tclink {

class GetNewPunchCountCommand : public TcCommand {
  public:
    std::string CreateMessage() const;
    // Field 1 of the one-line reply.
    void Execute(const std::shared_ptr<ITCConnection>& cnn);
    // 0 until executed.
    int32_t PunchCount() const { return punchCount_; }

  private:
    std::shared_ptr<ITCConnection> cnn_;
    int32_t punchCount_ = 0;
};

}  // namespace tclink
