#pragma once
// The Prodigy programmer: keys START :-), OUT, BREAK RETURN, LUNCH RETURN and
// SWITCH, the last three only when enabled.
#include "ats/ATSProgrammerChains.h"

namespace qv {

class ATSProgrammerProdigy : public ATSProgrammerChains {
  protected:
    const char* StandardFile() const override { return "TarnwikProdigy.dld"; }
    const char* CustomFile() const override { return "CustomProdigy.dld"; }
    std::vector<std::pair<char, std::string>> FunctionKeys(bool useDepartment, bool useJob, bool enableSwitch,
                                                           bool enableLunch, bool enableBreak) const override;
    std::vector<PunchKey> KeysSent(bool enableSwitch, bool enableLunch, bool enableBreak) const override;
    bool SeparatorAfterL05E00() const override { return false; }
};

}  // namespace qv
