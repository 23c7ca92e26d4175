/*
 * Supplies the Prodigy's two key tables: letters paired with record ids, and numbered keys with
 * their titles and progress texts. The same flags gate both, so they must stay in step: break adds
 * 3000A to one and 3000 to the other.
 */
#include "ats/ATSProgrammerProdigy.h"

namespace qv {

std::vector<std::pair<char, std::string>> ATSProgrammerProdigy::FunctionKeys(bool, bool, bool enableSwitch,
                                                                             bool enableLunch, bool enableBreak) const {
    // A list of pairs rather than a map, so lunch and switch together keep both D entries, 4000A
    // first.
    std::vector<std::pair<char, std::string>> keys{{'A', "1000A"}, {'B', "2000A"}};
    if (enableBreak) keys.push_back({'C', "3000A"});
    if (enableLunch) keys.push_back({'D', "4000A"});
    // The switch key takes the lunch key's letter, as the clocks expect.
    if (enableSwitch) keys.push_back({'D', "5000A"});
    return keys;
}

std::vector<ATSProgrammerChains::PunchKey> ATSProgrammerProdigy::KeysSent(bool enableSwitch, bool enableLunch,
                                                                          bool enableBreak) const {
    std::vector<PunchKey> keys{{1000, "START :-)", "Setting Prompts...(IN Punch)", true},
                               {2000, "OUT", "Setting Prompts...(OUT Punch)", false}};
    if (enableBreak) keys.push_back({3000, "BREAK RETURN", "Setting Prompts...(BREAK Punch)", false});
    if (enableLunch) keys.push_back({4000, "LUNCH RETURN", "Setting Prompts...(LUNCH Punch)", true});
    if (enableSwitch) keys.push_back({5000, "SWITCH", "Setting Prompts...(SWITCH Punch)", true});
    return keys;
}

}  // namespace qv
