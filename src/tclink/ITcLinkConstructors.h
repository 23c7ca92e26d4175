/*
 * Declares an abstract factory through which callers get commands, a manager or a packet stream as
 * shared pointers, without calling the concrete constructors. The command classes are only
 * forward-declared here, so a caller must include the header of a class before using its members.
 */
#pragma once
// Makes the library's objects that take arguments; a failed argument check
// raises and returns nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"
#include "tclink/ITCConnection.h"
#include "tclink/ITcLinkManager.h"

namespace tclink {

class AddStaffCommand;
class DeleteStaffCommand;
class SetPasswordCommand;
class SetDateCommand;
class SetTimeCommand;
class PacketStream;
class GetTemplateCommand;
class SetTemplateCommand;
class SetTerminalParametersCommand;

class ITcLinkConstructors : public TcLinkObject {
  public:
    virtual std::shared_ptr<AddStaffCommand> NewAddStaffCommand(int32_t staffNumber, const std::string& name = "",
                                                                int32_t password = 0) = 0;
    virtual std::shared_ptr<DeleteStaffCommand> NewDeleteStaffCommand(int32_t staffNumber) = 0;
    virtual std::shared_ptr<SetPasswordCommand> NewSetPasswordCommand(const std::string& password) = 0;
    virtual std::shared_ptr<SetDateCommand> NewSetDateCommand(classlib::OleDate newDate) = 0;
    virtual std::shared_ptr<SetTimeCommand> NewSetTimeCommand(classlib::OleDate newTime) = 0;
    virtual std::shared_ptr<ITcLinkManager> NewTcLinkManager(std::shared_ptr<ITCConnection> cnn) = 0;
    // Each PacketStream has a buffer of its own, so two streams reading one connection would split
    // its lines between them.
    virtual std::shared_ptr<PacketStream> NewPacketStream(std::shared_ptr<ITCConnection> cnn) = 0;
    virtual std::shared_ptr<GetTemplateCommand> NewGetTemplateCommand(int32_t badgeId, int32_t templateNumber) = 0;
    // SetTemplateCommand keeps the pointer it is built with, not a copy of the record, so changes
    // made before Execute are sent.
    virtual std::shared_ptr<SetTemplateCommand> NewSetTemplateCommand(std::shared_ptr<TemplateInfo> info) = 0;
    virtual std::shared_ptr<SetTerminalParametersCommand> NewSetTerminalParametersCommand(
        std::shared_ptr<ParameterInfo> info) = 0;
};

}  // namespace tclink
