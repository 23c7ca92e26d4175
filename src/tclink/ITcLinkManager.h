#pragma once
// One conversation with a clock over a caller's connection: opens the link
// when needed, runs one command per call. Releasing the manager closes the
// link when it was closed at the manager's making.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"
#include "tclink/ITCPunch.h"

namespace tclink {

class SystemInfo;
class DatabaseInfo;
class ParameterInfo;
class TemplateInfo;
enum class MatchPrecision : int32_t;

class ITcLinkManager : public TcLinkObject {
  public:
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual void SetDate(classlib::OleDate newDate) = 0;
    virtual void SetTime(classlib::OleDate newDate) = 0;
    // The date request, then the time request.
    virtual void SetDateTime(classlib::OleDate newDateTime) = 0;
    virtual void AddStaff(int32_t badgeId, const std::string& name = "", int32_t password = 0) = 0;
    virtual void DeleteStaff(int32_t badgeId) = 0;
    virtual void DeleteAllStaff() = 0;
    virtual std::shared_ptr<SystemInfo> GetSystemInfo() = 0;
    virtual void SaveInfo() = 0;
    virtual void SetPassword(const std::string& password) = 0;
    // Sent without opening the link.
    virtual void CommClose() = 0;
    virtual int32_t GetNewPunchCount() = 0;
    virtual TCPunchList GetAllNewPunches() = 0;
    virtual std::shared_ptr<TemplateInfo> GetTemplate(int32_t badgeId, int32_t templateNumber) = 0;
    virtual bool SetTemplate(const std::shared_ptr<TemplateInfo>& info) = 0;
    // Sent without opening the link.
    virtual void SystemInit() = 0;
    virtual std::shared_ptr<DatabaseInfo> GetDatabaseInfo() = 0;
    virtual std::shared_ptr<ParameterInfo> GetTerminalParameters() = 0;
    virtual void SetTerminalParameters(const std::shared_ptr<ParameterInfo>& info) = 0;
    virtual void SetMatchPrecision(MatchPrecision precision) = 0;
    virtual void SetAutomaticDormancy(uint8_t minutes) = 0;
};

}  // namespace tclink
