// Parses outside text as an end point and an address, and checks that what
// parses prints as text that parses back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/IPAddressStatic.h"
#include "comm/IPEndPointStatic.h"
#include "platform/classlib/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    std::shared_ptr<const qv::IPAddress> address;
    if (qv::IPAddressStatic::TryParse(text, address)) {
        if (!address || !qv::IPAddressStatic::Parse(address->ToString())->Equals(address)) std::abort();
        if (!qv::IPAddressStatic::Parse(address->ToString(true))->Equals(address)) std::abort();
    }

    std::shared_ptr<qv::IPEndPoint> endPoint;
    try {
        if (qv::IPEndPointStatic::TryParse(text, endPoint, 4001)) {
            if (!endPoint) std::abort();
            auto again = qv::IPEndPointStatic::Parse(endPoint->ToString(), 0);
            if (!again->Equals(endPoint) || !endPoint->Clone()->Equals(endPoint)) std::abort();
        } else if (endPoint) {
            std::abort();
        }
    } catch (const classlib::ArgumentOutOfRangeException&) {
        // A port outside 0..65535 is raised, not a parse failure.
    }
    return 0;
}
