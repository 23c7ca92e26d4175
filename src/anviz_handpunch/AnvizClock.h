#pragma once
// The driver of one D-Series fingerprint clock over the Anviz SDK: it
// registers the clock (as device 0, then under the clock's own id), downloads
// its new punches as TCD records and marks them old, and reads and writes
// persons, templates and clock settings. Every operation but IsConnected,
// DeviceId, Connect and Disconnect first needs the clock registered, else
// raises "Clock is not connected." and calls nothing. Released while
// registered, it unregisters itself.
#include <cstdint>
#include <string>
#include <vector>

#include "core/IMainView.h"
#include "platform/classlib/Variant.h"
#include "platform/sdk/IAnvizSdk.h"
#include "records/BioTemplate.h"
#include "records/TcdRecord.h"

namespace qv {

class PunchTypeRules;

class AnvizClock {
  public:
    AnvizClock() = default;
    ~AnvizClock();
    AnvizClock(const AnvizClock&) = delete;
    AnvizClock& operator=(const AnvizClock&) = delete;

    void InitUsb(const std::string& name);
    void InitNetwork(const std::string& name, const std::string& address, int32_t port);

    bool IsConnected() const { return registered_; }
    int32_t DeviceId() const { return deviceId_; }
    // False, without an SDK call, when neither initialiser ran.
    bool Connect();
    // Why the last Connect failed ("the connection to 10.0.0.1 was refused").
    const std::string& ConnectFailure() const { return failure_; }
    // In download order. A record whose date or fields do not convert is set
    // aside and the download goes on; FetchedCount counts it too. View may be null.
    std::vector<TcdRecord> GetAllNewPunches(IMainView* view);
    // The records the last download took from the clock, good and bad.
    int32_t FetchedCount() const { return fetched_; }
    // What the clock told of each of them, in order ("badge,status,work code,
    // date and time"): the same records offered again read the same.
    const std::vector<std::string>& FetchedKeys() const { return fetchedKeys_; }
    // A record the last download set aside: its raw bytes as a "Hex: " line
    // (what BADPUNCH.TXT keeps of it) and why it did not convert.
    struct BadRecord {
        std::string line;
        std::string cause;
    };
    // In download order. They come again until they are marked old: the
    // caller keeps them before it marks them.
    const std::vector<BadRecord>& BadRecords() const { return badRecords_; }
    std::vector<BioTemplate> DownloadAllTemplates();
    void UploadTemplates(const std::vector<BioTemplate>& templates);
    void Disconnect();
    int32_t ClearPunches();
    // Negative: every new punch; else that many, 0 included.
    int32_t MarkPunchesOld(int32_t count);
    // True when the clock took both the date and the time.
    bool SetDateTime(classlib::OleDate value);
    bool SetDateTimeFormats(int32_t dateFormat, int32_t timeFormat);
    void ClearAdminstrationPrivileges();
    void DeleteAllUsers();
    void AllowWorkCodes(bool allowed);
    bool SetDuplicatePunchPreventionDelay(int32_t minutes);
    bool SetSleepTime(int32_t minutes);
    bool SetAutoImprove(bool enabled);

    const std::string& Name() const { return name_; }
    // The TCD record of one clocking record under the rules given (raises when it does not convert).
    TcdRecord ToTcdRecord(const sdk::AnvizClockingRecord& punch, int32_t sequence, const PunchTypeRules& rules) const;

  private:
    bool ConnectUsb();
    bool ConnectNetwork();
    void EnsureConnected() const;
    std::string ReadTemplate(const sdk::AnvizPersonRecord& person, int32_t finger);

    std::string name_;
    int32_t connectionType_ = 0;
    int32_t deviceId_ = 0;
    bool registered_ = false;
    std::string address_;
    int32_t port_ = 0;
    int32_t fetched_ = 0;
    std::vector<std::string> fetchedKeys_;
    std::string failure_;
    std::vector<BadRecord> badRecords_;
};

}  // namespace qv
