#pragma once
// Reads one fingerprint template: after the start line the clock sends a
// start mark (two 0xC0), the template and an end mark (one 0xC0). Info.Data
// gets everything after the start line, marks included. Any other first
// line leaves Data as it was, without an error.
#include <cstdint>
#include <chrono>
#include <memory>
#include <string>

#include "tclink/ITCConnection.h"
#include "tclink/TcCommand.h"
#include "tclink/TemplateInfo.h"

namespace tclink {

class GetTemplateCommand : public TcCommand {
  public:
    static constexpr size_t kMaxTemplate = 65536;
    // The whole reply, start line to end mark, must arrive within this.
    static constexpr std::chrono::seconds kTemplateLimit{30};

    GetTemplateCommand(int32_t badgeId, int32_t templateNumber)
        : info_(std::make_shared<TemplateInfo>(badgeId, templateNumber)) {}

    const std::shared_ptr<TemplateInfo>& Info() const { return info_; }
    std::string CreateMessage() const;
    void Execute(const std::shared_ptr<ITCConnection>& cnn);

  private:
    std::shared_ptr<TemplateInfo> info_;
    std::string received_;
    size_t markPosition_ = 0;
};

}  // namespace tclink
