#pragma once
// The facade over one connection (see ITcLinkManager). It keeps only the
// connection and whether it was open when the manager was made.
#include <memory>

#include "tclink/ITcLinkManager.h"
#include "tclink/ITCConnection.h"

namespace tclink {

class TcLinkManager : public ITcLinkManager {
  public:
    explicit TcLinkManager(std::shared_ptr<ITCConnection> cnn);
    // Closes the link when it was closed at the making; never raises.
    ~TcLinkManager() override;

    void Connect() override;
    void Disconnect() override;
    void SetDate(classlib::OleDate newDate) override;
    void SetTime(classlib::OleDate newDate) override;
    void SetDateTime(classlib::OleDate newDateTime) override;
    void AddStaff(int32_t badgeId, const std::string& name = "", int32_t password = 0) override;
    void DeleteStaff(int32_t badgeId) override;
    void DeleteAllStaff() override;
    std::shared_ptr<SystemInfo> GetSystemInfo() override;
    void SaveInfo() override;
    void SetPassword(const std::string& password) override;
    void CommClose() override;
    int32_t GetNewPunchCount() override;
    TCPunchList GetAllNewPunches() override;
    std::shared_ptr<TemplateInfo> GetTemplate(int32_t badgeId, int32_t templateNumber) override;
    bool SetTemplate(const std::shared_ptr<TemplateInfo>& info) override;
    void SystemInit() override;
    std::shared_ptr<DatabaseInfo> GetDatabaseInfo() override;
    std::shared_ptr<ParameterInfo> GetTerminalParameters() override;
    void SetTerminalParameters(const std::shared_ptr<ParameterInfo>& info) override;
    void SetMatchPrecision(MatchPrecision precision) override;
    void SetAutomaticDormancy(uint8_t minutes) override;

  private:
    std::shared_ptr<ITCConnection> cnn_;
    bool wasConnected_;
};

}  // namespace tclink
