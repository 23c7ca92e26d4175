/*
 * Supplies the CyberSeries keys to the shared chain programmer. The ids in FunctionKeys are the
 * first records of the chains in KeysSent, so "1000A" and 1000 must change together.
 */
#include "ats/ATSProgrammerCS.h"

namespace qv {

std::vector<std::pair<char, std::string>> ATSProgrammerCS::FunctionKeys(bool useDepartment, bool useJob, bool,
                                                                        bool enableLunch, bool enableBreak) const {
    std::vector<std::pair<char, std::string>> keys{{'A', "1000A"}};
    if (enableBreak) keys.push_back({'B', "2000A"});
    if (enableLunch) keys.push_back({'C', "3000A"});
    if (useDepartment || useJob) keys.push_back({'D', "4000A"});
    keys.push_back({'E', "5000A"});
    return keys;
}

// Chains are sent even for keys left out above: without breaks, chain 2000 goes out but no "B"
// entry leads to it.
std::vector<ATSProgrammerChains::PunchKey> ATSProgrammerCS::KeysSent(bool, bool, bool) const {
    return {{1000, "START", "Setting Prompts...(IN Punch)", true},
            {2000, "BREAK RETURN", "Setting Prompts...(BREAK Punch)", false},
            {3000, "LUNCH RETURN", "Setting Prompts...(LUNCH Punch)", true},
            {4000, "SWITCH", "Setting Prompts...(SWITCH Punch)", true},
            {5000, "OUT", "Setting Prompts...(OUT Punch)", false}};
}

}  // namespace qv
