// Feeds outside bytes to the ATS packet handling: the packet check, the
// trailer, and the punch parsers of the three models, both as the bytes stand
// and framed as a clock frames them (classic, and TWAA turned classic). Bad
// input must end in one of the class library's errors, never in a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ats/ATSFrames.h"
#include "ats/ATSParserFactory.h"
#include "ats/ATSTWAACommunicator.h"
#include "platform/classlib/Exception.h"

namespace {

void ParseAll(const std::string& packet) {
    for (int type : {2, 6, 7}) {
        try {
            qv::ATSParserFactory::Create(type)->Parse(packet);
        } catch (const classlib::Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool valid = qv::ATSFrames::CheckPacket(bytes);
    if (valid && bytes.substr(bytes.size() - 3, 2) != qv::ATSFrames::Lrc(bytes.substr(0, bytes.size() - 3))) abort();
    if (qv::ATSFrames::StripTrailer(bytes).size() > bytes.size()) abort();
    ParseAll(bytes);
    std::string framed = std::string("\x01!!\x02\\A!\x1d") + bytes + "\x03";
    framed += qv::ATSFrames::Lrc(framed) + "\x04";
    if (!qv::ATSFrames::CheckPacket(framed)) abort();
    ParseAll(framed);
    if (!qv::ATSFrames::CheckPacket(qv::ATSTWAACommunicator::BuildClassicFrame(bytes))) abort();
    return 0;
}
