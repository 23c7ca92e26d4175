#pragma once
// What the Prodigy and CyberSeries programmers share: "OF00" to lock, "DD00",
// "ON00", "JP00" to unlock, the "DS00" daylight-saving flag, the "L05C00"
// function-key record and the "L02C00" prompt chains of the punch keys. The
// models differ in their keys, files and a few flags.
#include <string>
#include <vector>

#include "ats/ATSProgrammerCommon.h"

namespace qv {

class ATSProgrammerChains : public ATSProgrammerCommon {
  public:
    struct PunchKey {
        int number;
        std::string name;
        std::string progress;
        // Department and job prompts may follow the badge prompt.
        bool deptAndJob;
    };

    // Both models ignore it.
    void SendPrompts(const std::string&, const std::string&, const std::string&) override {}
    void SetFunctionKeys(bool validate, bool useDepartment, bool useJob, bool enableSwitch, bool enableLunch,
                         bool enableBreak) override;
    void SetDSTPoint(const std::string& text) override;
    void SetPromptsAndKeys(bool validate, const std::string& badgePrompt, bool useDepartment,
                           const std::string& departmentPrompt, bool useJob, const std::string& jobPrompt,
                           bool enableSwitch, bool enableLunch, bool enableBreak, bool allowKeys) override;
    void LockDevice() override;
    void UnlockDevice() override;

    // A line of 20: trimmed, cut to 20, then "LEFT" or "RIGHT" padded, any other centred.
    static std::string FormatDisplayLine(const std::string& text, const std::string& alignment);

  protected:
    // The function-key entries (letter, badge record) by the flags.
    virtual std::vector<std::pair<char, std::string>> FunctionKeys(bool useDepartment, bool useJob, bool enableSwitch,
                                                                   bool enableLunch, bool enableBreak) const = 0;
    // The keys whose chains are sent, in order.
    virtual std::vector<PunchKey> KeysSent(bool enableSwitch, bool enableLunch, bool enableBreak) const = 0;
    virtual bool SeparatorAfterL05E00() const = 0;

  private:
    struct Prompt {
        bool validate = false;
        std::string badge, department, job;
        bool useDepartment = false, useJob = false, allowKeys = false;
    };
    void SendPunchPrompts(const PunchKey& key, const Prompt& prompt);
    void SendPromptRecord(const std::string& id, const std::string& display, const std::vector<std::string>& fields);
    static std::string PromptDisplay(const PunchKey& key, const std::string& prompt);
};

}  // namespace qv
