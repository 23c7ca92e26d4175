#pragma once
// What the three ATS programmers share: sending a command (a refused one is
// counted; the run goes on), the program files, the manager passcode, the date and time,
// and the progress texts of the status window.
#include <functional>
#include <memory>
#include <string>

#include "ats/ATSCommunicator.h"
#include "ats/IATSProgrammer.h"

namespace qv {

class ATSProgrammerCommon : public IATSProgrammer {
  public:
    // Standard then custom program file of the model, from the program
    // folder, one command per line (blank and "/*" lines skipped). A missing
    // standard file shows "Program File Not Found" CR LF "Clock Program NOT
    // updated" and sends nothing. A line holding a frame character (SOH, STX,
    // ETX, EOT, ENQ) would break the frame: it is not sent, and its line
    // number is reported; the run goes on.
    void SendProgram() override;
    // "LEE01", then the manager record; the command log keeps its code as twelve "*".
    void SendPasscode(const std::string& passcode) override;
    void SetCurrentTime(int32_t offsetHours) override;
    // "T00" yymmddhhnnss.
    void SetTime(classlib::OleDate time) override;
    void Init(std::shared_ptr<ATSCommunicator> communicator) override;
    int32_t CommandsSent() const override { return sent_; }
    int32_t CommandsRefused() const override { return refused_; }
    bool Stopped() const override { return stopped_; }

    // The 40-character manager record of a passcode.
    static std::string ManagerRecord(const std::string& passcode);
    // Where progress texts go (the status window unless replaced).
    void SetProgress(std::function<void(const std::string&)> progress) { progress_ = std::move(progress); }

  protected:
    virtual const char* StandardFile() const = 0;
    virtual const char* CustomFile() const = 0;
    // After a stop a setting is not sent (the run counts as stopped); the
    // unlock, which gives the clock back to its users, is sent all the same.
    void SendCommand(const std::string& command, bool unlock = false);
    void Progress(const std::string& text);

  private:
    // False when the file does not exist.
    bool SendFile(const std::string& name, const std::string& progress);

    std::shared_ptr<ATSCommunicator> communicator_;
    std::function<void(const std::string&)> progress_;
    int32_t sent_ = 0;
    int32_t refused_ = 0;
    bool stopped_ = false;
};

}  // namespace qv
