/*
 * Changes the inherited CyberSeries parsing in two points: the function code table and the model
 * name.
 */
#include "ats/ATSProdigyParser.h"

namespace qv {

int32_t ATSProdigyParser::MapFunctionCode(int code) const {
    switch (code) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        case 4: return 6;
        case 5: return 7;
        default: return 0;
    }
}

std::string ATSProdigyParser::Model() const { return "Prodigy"; }

}  // namespace qv
