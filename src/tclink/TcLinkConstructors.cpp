/*
 * Makes each object with std::make_shared and hands the caller the only reference to it. No
 * argument is checked here: an error such as a staff number out of range is raised by the
 * constructor of the object being made and passes through to the caller. Connections and info
 * objects are shared with the new object and not copied, so the caller and the object work on the
 * same one.
 */
#include "tclink/TcLinkConstructors.h"

#include "tclink/AddStaffCommand.h"
#include "tclink/DeleteStaffCommand.h"
#include "tclink/GetTemplateCommand.h"
#include "tclink/PacketStream.h"
#include "tclink/SetDateCommand.h"
#include "tclink/SetPasswordCommand.h"
#include "tclink/SetTemplateCommand.h"
#include "tclink/SetTerminalParametersCommand.h"
#include "tclink/SetTimeCommand.h"
#include "tclink/TcLinkManager.h"

namespace tclink {

// The instance is made on a thread's first call and destroyed when that thread ends, so the
// reference must not be kept for use beyond the thread's life.
TcLinkConstructors& TcLinkConstructors::Shared() {
    thread_local TcLinkConstructors constructors;
    return constructors;
}

std::shared_ptr<AddStaffCommand> TcLinkConstructors::NewAddStaffCommand(int32_t staffNumber, const std::string& name,
                                                                        int32_t password) {
    return std::make_shared<AddStaffCommand>(staffNumber, name, password);
}

std::shared_ptr<DeleteStaffCommand> TcLinkConstructors::NewDeleteStaffCommand(int32_t staffNumber) {
    return std::make_shared<DeleteStaffCommand>(staffNumber);
}

std::shared_ptr<SetPasswordCommand> TcLinkConstructors::NewSetPasswordCommand(const std::string& password) {
    return std::make_shared<SetPasswordCommand>(password);
}

std::shared_ptr<SetDateCommand> TcLinkConstructors::NewSetDateCommand(classlib::OleDate newDate) {
    return std::make_shared<SetDateCommand>(newDate);
}

std::shared_ptr<SetTimeCommand> TcLinkConstructors::NewSetTimeCommand(classlib::OleDate newTime) {
    return std::make_shared<SetTimeCommand>(newTime);
}

// The manager takes a share in the connection and may close it when released: it closes a link it
// opened itself and leaves one that was already open.
std::shared_ptr<ITcLinkManager> TcLinkConstructors::NewTcLinkManager(std::shared_ptr<ITCConnection> cnn) {
    return std::make_shared<TcLinkManager>(std::move(cnn));
}

std::shared_ptr<PacketStream> TcLinkConstructors::NewPacketStream(std::shared_ptr<ITCConnection> cnn) {
    return std::make_shared<PacketStream>(std::move(cnn));
}

std::shared_ptr<GetTemplateCommand> TcLinkConstructors::NewGetTemplateCommand(int32_t badgeId,
                                                                              int32_t templateNumber) {
    return std::make_shared<GetTemplateCommand>(badgeId, templateNumber);
}

// The command's request takes its badge and template number from this object.
std::shared_ptr<SetTemplateCommand> TcLinkConstructors::NewSetTemplateCommand(std::shared_ptr<TemplateInfo> info) {
    return std::make_shared<SetTemplateCommand>(std::move(info));
}

std::shared_ptr<SetTerminalParametersCommand> TcLinkConstructors::NewSetTerminalParametersCommand(
    std::shared_ptr<ParameterInfo> info) {
    return std::make_shared<SetTerminalParametersCommand>(std::move(info));
}

}  // namespace tclink
