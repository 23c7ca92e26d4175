#pragma once
// The E-Series programmer: "O00" and "O10" around a run, nine "LPC" prompt
// records with two-line displays, the "LFE", "LFB" and "LPB" function-key
// commands, and the daylight-saving date as "T20".
#include "ats/ATSProgrammerCommon.h"

namespace qv {

class ATSProgrammerES : public ATSProgrammerCommon {
  public:
    void SendPrompts(const std::string& badgePrompt, const std::string& departmentPrompt,
                     const std::string& jobPrompt) override;
    // The switch flag plays no part.
    void SetFunctionKeys(bool validate, bool useDepartment, bool useJob, bool enableSwitch, bool enableLunch,
                         bool enableBreak) override;
    void SetFunctionKeys(bool validate, bool useDepartment, bool useJob, bool enableLunch, bool enableBreak);
    // "T20" yymmdd of the date, or of 1 January 2000 when the text is no date.
    void SetDSTPoint(const std::string& text) override;
    void SetPromptsAndKeys(bool validate, const std::string& badgePrompt, bool useDepartment,
                           const std::string& departmentPrompt, bool useJob, const std::string& jobPrompt,
                           bool enableSwitch, bool enableLunch, bool enableBreak, bool allowKeys) override;
    void LockDevice() override;
    void UnlockDevice() override;

    // Each text centred in 20, of which the last 20 characters are kept.
    static std::string Display(const std::string& line1, const std::string& line2);
    // "LFBnn", the label, the validation mark, "0", department, job, "00".
    static std::string FunctionRecord(const std::string& head, bool validate, bool useDepartment, bool useJob);

  protected:
    const char* StandardFile() const override { return "Tarnwik.dld"; }
    const char* CustomFile() const override { return "Custom.dld"; }
};

}  // namespace qv
