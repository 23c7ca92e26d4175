#include "tclink/GetNewPunchesCommand.h"

#include <exception>
#include <vector>

#include "platform/classlib/Exception.h"
#include "tclink/ReplyFields.h"
#include "tclink/TCPunch.h"

namespace tclink {

void GetNewPunchesCommand::SetRequestCount(int32_t value) {
    if (value < 1 || value > 10)
        throw classlib::ArgumentOutOfRangeException("RequestCount", std::to_string(value),
                                                    "RequestCount must be from 1 to 10.");
    requestCount_ = value;
}

void GetNewPunchesCommand::Execute(PacketStream& stream) {
    punches_.clear();
    stream.WritePacket("(" + std::to_string(ClockID()) + ",kqnewdata," + std::to_string(requestCount_) + ")");
    const int32_t announced = ReplyFields(stream.ReadPacket()).Long(3);
    if (announced > kMaxAnnounced) throw classlib::RuntimeError(13);

    std::exception_ptr firstError;
    std::vector<std::string> badLines;
    for (int32_t i = 0; i < announced; ++i) {
        std::string line = stream.ReadPacket();
        auto punch = std::make_shared<TCPunch>();
        try {
            punch->Parse(line);
        } catch (const classlib::Exception&) {
            if (!firstError) firstError = std::current_exception();
            badLines.push_back(std::move(line));
            continue;
        }
        punches_.push_back(std::move(punch));
    }
    stream.ReadPacket();  // the closing line, not examined

    if (!firstError) return;
    try {
        std::rethrow_exception(firstError);
    } catch (classlib::Exception& e) {
        std::string lines;
        for (const auto& line : badLines) lines += (lines.empty() ? "" : "\r\n") + line;
        e.Data()["Lines"] = lines;
        throw;
    }
}

}  // namespace tclink
