#pragma once
// Writes a template back: only after the clock's exact ready reply is the
// template sent, unchanged, and one more line read (not judged).
#include <memory>
#include <string>

#include "tclink/ITCConnection.h"
#include "tclink/TcCommand.h"
#include "tclink/TemplateInfo.h"

namespace tclink {

class SetTemplateCommand : public TcCommand {
  public:
    explicit SetTemplateCommand(std::shared_ptr<TemplateInfo> info) : info_(std::move(info)) {}

    bool IsSuccessful() const { return isSuccessful_; }
    const std::shared_ptr<TemplateInfo>& Info() const { return info_; }
    std::string CreateMessage() const;
    void Execute(const std::shared_ptr<ITCConnection>& cnn);

  private:
    std::shared_ptr<TemplateInfo> info_;
    bool isSuccessful_ = false;
};

}  // namespace tclink
