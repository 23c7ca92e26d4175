#pragma once
// How a ZON TCP session reports to its manager. Every method gets the
// reporting session first; by-reference arguments are the session's own.
#include <cstdint>
#include <string>

namespace qv {

class ZonClock;

class IZonEthCallback {
  public:
    virtual ~IZonEthCallback() = default;

    virtual void DataReceived(ZonClock& sender, const std::string& data, bool& cancel) = 0;
    virtual void UploadFinished(ZonClock& sender) = 0;
    virtual void HeaderReceived(ZonClock& sender, const std::string& header, bool& cancel) = 0;
    virtual void UploadCancelled(ZonClock& sender) = 0;
    virtual void EmployeEntrySent(ZonClock& sender, const std::string& name, int32_t cardId) = 0;
    virtual void DepartmentEntrySent(ZonClock& sender, int32_t department) = 0;
    virtual void JobCodeEntrySent(ZonClock& sender, const std::string& jobCode) = 0;
    virtual void SendingValidationTable(ZonClock& sender, const std::string& tableName) = 0;
    virtual void ValidationTablesRequested(ZonClock& sender) = 0;
    virtual void NoResponse(ZonClock& sender) = 0;
    virtual void ClockNameNotFound(ZonClock& sender, const std::string& clockName) = 0;
    virtual void Disconnected(ZonClock& sender) = 0;
    virtual void BadDataReceived(ZonClock& sender, const std::string& data) = 0;
    virtual void BeforeWrite(ZonClock& sender, std::string& data, bool& cancel) = 0;
    // The punch is in the database; data is the line as BeforeWrite left it.
    virtual void PunchStored(ZonClock& sender, const std::string& data) = 0;
};

}  // namespace qv
