#pragma once
// The CyberSeries programmer: keys START, BREAK RETURN, LUNCH RETURN, SWITCH
// and OUT, all five always sent; the switch flag plays no part.
#include "ats/ATSProgrammerChains.h"

namespace qv {

class ATSProgrammerCS : public ATSProgrammerChains {
  protected:
    const char* StandardFile() const override { return "TarnwikCS.dld"; }
    const char* CustomFile() const override { return "CustomCS.dld"; }
    std::vector<std::pair<char, std::string>> FunctionKeys(bool useDepartment, bool useJob, bool enableSwitch,
                                                           bool enableLunch, bool enableBreak) const override;
    std::vector<PunchKey> KeysSent(bool enableSwitch, bool enableLunch, bool enableBreak) const override;
    bool SeparatorAfterL05E00() const override { return true; }
};

}  // namespace qv
