/*
 * Drives a time clock over one shared connection: a typical operation opens the link if it is
 * closed, builds a command object and executes it on cnn_, and a getter then reads the result from
 * that same command. SystemInit and CommClose skip the opening and use the link as they find it.
 * The link stays open between operations, so a run of them opens it once. The destructor closes it
 * again unless it was already open when the manager was made.
 */
#include "tclink/TcLinkManager.h"

#include "tclink/AddStaffCommand.h"
#include "tclink/AnvizUtils.h"
#include "tclink/CommCloseCommand.h"
#include "tclink/DeleteAllStaffCommand.h"
#include "tclink/DeleteStaffCommand.h"
#include "tclink/GetAllNewPunchesCommand.h"
#include "tclink/GetDatabaseInfoCommand.h"
#include "tclink/GetNewPunchCountCommand.h"
#include "tclink/GetSystemInfoCommand.h"
#include "tclink/GetTemplateCommand.h"
#include "tclink/GetTerminalParametersCommand.h"
#include "tclink/SaveInfoCommand.h"
#include "tclink/SetAutomaticDormancyCommand.h"
#include "tclink/SetDateCommand.h"
#include "tclink/SetMatchPrecision.h"
#include "tclink/SetPasswordCommand.h"
#include "tclink/SetTemplateCommand.h"
#include "tclink/SetTerminalParametersCommand.h"
#include "tclink/SetTimeCommand.h"
#include "tclink/SystemInitCommand.h"
#include "tclink/TcLinkConstructors.h"

namespace tclink {

namespace {

// Commands that need constructor arguments come from this shared factory; the others are built on
// the stack, two of them with a field set before Execute.
TcLinkConstructors& Make() { return TcLinkConstructors::Shared(); }

}  // namespace

// cnn_ is declared before wasConnected_ and so is initialised first. The check must read the
// member, because the parameter is empty after the move.
TcLinkManager::TcLinkManager(std::shared_ptr<ITCConnection> cnn)
    : cnn_(std::move(cnn)), wasConnected_(AnvizUtils::Require(cnn_).IsConnected()) {}

TcLinkManager::~TcLinkManager() {
    // A link that was open at the making stays open for its other users, whatever this manager did
    // with it meanwhile.
    if (wasConnected_) return;
    try {
        Disconnect();
    } catch (...) {
        // Release cannot report; the caller's link reports its own failures.
    }
}

void TcLinkManager::Connect() {
    if (!cnn_->IsConnected()) cnn_->Connect();
}

void TcLinkManager::Disconnect() {
    if (cnn_->IsConnected()) cnn_->Disconnect();
}

void TcLinkManager::SetDate(classlib::OleDate newDate) {
    Connect();
    Make().NewSetDateCommand(newDate)->Execute(cnn_);
}

void TcLinkManager::SetTime(classlib::OleDate newDate) {
    Connect();
    Make().NewSetTimeCommand(newDate)->Execute(cnn_);
}

void TcLinkManager::SetDateTime(classlib::OleDate newDateTime) {
    // Two separate commands go out, the date first; if SetTime throws, the new date has already
    // been sent.
    SetDate(newDateTime);
    SetTime(newDateTime);
}

// The link is opened before the command is built, so a badge number refused before sending, such
// as 0, still leaves the link open.
void TcLinkManager::AddStaff(int32_t badgeId, const std::string& name, int32_t password) {
    Connect();
    Make().NewAddStaffCommand(badgeId, name, password)->Execute(cnn_);
}

void TcLinkManager::DeleteStaff(int32_t badgeId) {
    Connect();
    Make().NewDeleteStaffCommand(badgeId)->Execute(cnn_);
}

void TcLinkManager::DeleteAllStaff() {
    Connect();
    DeleteAllStaffCommand().Execute(cnn_);
}

std::shared_ptr<SystemInfo> TcLinkManager::GetSystemInfo() {
    Connect();
    GetSystemInfoCommand command;
    command.Execute(cnn_);
    return command.Info();
}

void TcLinkManager::SaveInfo() {
    Connect();
    SaveInfoCommand().Execute(cnn_);
}

void TcLinkManager::SetPassword(const std::string& password) {
    Connect();
    Make().NewSetPasswordCommand(password)->Execute(cnn_);
}

void TcLinkManager::CommClose() {
    CommCloseCommand().Execute(cnn_);
}

int32_t TcLinkManager::GetNewPunchCount() {
    Connect();
    GetNewPunchCountCommand command;
    command.Execute(cnn_);
    return command.PunchCount();
}

TCPunchList TcLinkManager::GetAllNewPunches() {
    Connect();
    GetAllNewPunchesCommand command;
    command.Execute(cnn_);
    return command.Punches();
}

std::shared_ptr<TemplateInfo> TcLinkManager::GetTemplate(int32_t badgeId, int32_t templateNumber) {
    Connect();
    auto command = Make().NewGetTemplateCommand(badgeId, templateNumber);
    command->Execute(cnn_);
    return command->Info();
}

bool TcLinkManager::SetTemplate(const std::shared_ptr<TemplateInfo>& info) {
    Connect();
    auto command = Make().NewSetTemplateCommand(info);
    command->Execute(cnn_);
    // Read this after Execute; an exception from Execute reaches the caller in place of a false.
    return command->IsSuccessful();
}

void TcLinkManager::SystemInit() {
    SystemInitCommand().Execute(cnn_);
}

std::shared_ptr<DatabaseInfo> TcLinkManager::GetDatabaseInfo() {
    Connect();
    GetDatabaseInfoCommand command;
    command.Execute(cnn_);
    return command.Info();
}

std::shared_ptr<ParameterInfo> TcLinkManager::GetTerminalParameters() {
    Connect();
    GetTerminalParametersCommand command;
    command.Execute(cnn_);
    return command.Info();
}

void TcLinkManager::SetTerminalParameters(const std::shared_ptr<ParameterInfo>& info) {
    Connect();
    Make().NewSetTerminalParametersCommand(info)->Execute(cnn_);
}

// Inside this class the plain name SetMatchPrecision means this method, so the command type of the
// same name needs its leading namespace qualifier.
void TcLinkManager::SetMatchPrecision(MatchPrecision precision) {
    Connect();
    ::tclink::SetMatchPrecision command;
    command.Precision = precision;
    command.Execute(cnn_);
}

void TcLinkManager::SetAutomaticDormancy(uint8_t minutes) {
    Connect();
    SetAutomaticDormancyCommand command;
    command.Minutes = minutes;
    command.Execute(cnn_);
}

}  // namespace tclink
