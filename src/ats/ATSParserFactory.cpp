/*
 * Makes a new punch parser at each call, chosen by terminal type; callers must test for null
 * before they parse.
 */
#include "ats/ATSParserFactory.h"

#include "ats/ATSCyberSeriesParser.h"
#include "ats/ATSESeriesParser.h"
#include "ats/ATSProdigyParser.h"

namespace qv {

std::shared_ptr<IATSPacketParser> ATSParserFactory::Create(int32_t clockType) {
    switch (clockType) {
        case 2: return std::make_shared<ATSESeriesParser>();
        case 6: return std::make_shared<ATSCyberSeriesParser>();
        case 7: return std::make_shared<ATSProdigyParser>();
        default: return nullptr;
    }
}

}  // namespace qv
