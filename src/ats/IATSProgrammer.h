#pragma once
// Sends one ATS clock its settings: program files, manager passcode, prompts
// and function keys, date and time, daylight-saving point; lock and unlock.
// One class per model; the caller connects and disconnects.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class ATSCommunicator;

class IATSProgrammer {
  public:
    virtual ~IATSProgrammer() = default;
    virtual void SendProgram() = 0;
    virtual void SendPasscode(const std::string& passcode) = 0;
    virtual void SendPrompts(const std::string& badgePrompt, const std::string& departmentPrompt,
                             const std::string& jobPrompt) = 0;
    virtual void SetFunctionKeys(bool validate, bool useDepartment, bool useJob, bool enableSwitch, bool enableLunch,
                                 bool enableBreak) = 0;
    virtual void SetCurrentTime(int32_t offsetHours) = 0;
    virtual void SetTime(classlib::OleDate time) = 0;
    virtual void SetDSTPoint(const std::string& text) = 0;
    virtual void SetPromptsAndKeys(bool validate, const std::string& badgePrompt, bool useDepartment,
                                   const std::string& departmentPrompt, bool useJob, const std::string& jobPrompt,
                                   bool enableSwitch, bool enableLunch, bool enableBreak, bool allowKeys) = 0;
    virtual void LockDevice() = 0;
    virtual void UnlockDevice() = 0;
    virtual void Init(std::shared_ptr<ATSCommunicator> communicator) = 0;
    // The commands sent so far, and of them those the clock did not take.
    virtual int32_t CommandsSent() const = 0;
    virtual int32_t CommandsRefused() const = 0;
    // A stop cut a program file short: its remaining lines were not sent.
    virtual bool Stopped() const = 0;
};

}  // namespace qv
