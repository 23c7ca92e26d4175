/*
 * Declares the calls that make commands, managers and packet streams from their arguments. Inside
 * the library they are reached through Shared(), while the main program creates its own instance
 * by class identifier and uses it through ITcLinkConstructors.
 */
#pragma once
// The library's maker of objects that take arguments. Stateless; the library
// uses one instance per thread.
#include "tclink/ITcLinkConstructors.h"

namespace tclink {

class TcLinkConstructors : public ITcLinkConstructors {
  public:
    static TcLinkConstructors& Shared();

    // Default arguments follow the type of the call, not the object: a call through
    // ITcLinkConstructors uses the defaults declared there, so the two declarations must agree. A
    // password of 0 is sent as an empty field.
    std::shared_ptr<AddStaffCommand> NewAddStaffCommand(int32_t staffNumber, const std::string& name = "",
                                                        int32_t password = 0) override;
    std::shared_ptr<DeleteStaffCommand> NewDeleteStaffCommand(int32_t staffNumber) override;
    std::shared_ptr<SetPasswordCommand> NewSetPasswordCommand(const std::string& password) override;
    std::shared_ptr<SetDateCommand> NewSetDateCommand(classlib::OleDate newDate) override;
    std::shared_ptr<SetTimeCommand> NewSetTimeCommand(classlib::OleDate newTime) override;
    std::shared_ptr<ITcLinkManager> NewTcLinkManager(std::shared_ptr<ITCConnection> cnn) override;
    std::shared_ptr<PacketStream> NewPacketStream(std::shared_ptr<ITCConnection> cnn) override;
    std::shared_ptr<GetTemplateCommand> NewGetTemplateCommand(int32_t badgeId, int32_t templateNumber) override;
    std::shared_ptr<SetTemplateCommand> NewSetTemplateCommand(std::shared_ptr<TemplateInfo> info) override;
    std::shared_ptr<SetTerminalParametersCommand> NewSetTerminalParametersCommand(
        std::shared_ptr<ParameterInfo> info) override;
};

}  // namespace tclink
