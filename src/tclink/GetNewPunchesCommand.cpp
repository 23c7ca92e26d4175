#include "tclink/GetNewPunchesCommand.h"

#include <exception>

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

std::string GetNewPunchesCommand::JoinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& line : lines) joined += (joined.empty() ? "" : "\r\n") + line;
    return joined;
}

void GetNewPunchesCommand::Execute(PacketStream& stream) {
    punches_.clear();
    badLines_.clear();
    readToEnd_ = false;
    stream.WritePacket("(" + std::to_string(ClockID()) + ",kqnewdata," + std::to_string(requestCount_) + ")");
    const int32_t announced = ReplyFields(stream.ReadPacket()).Long(3);
    if (announced > kMaxAnnounced) throw classlib::RuntimeError(13);

    std::exception_ptr firstError;
    try {
        for (int32_t i = 0; i < announced; ++i) {
            std::string line = stream.ReadPacket();
            auto punch = std::make_shared<TCPunch>();
            try {
                punch->Parse(line);
            } catch (const classlib::Exception&) {
                if (!firstError) firstError = std::current_exception();
                badLines_.push_back(std::move(line));
                continue;
            }
            punches_.push_back(std::move(punch));
        }
        stream.ReadPacket();  // the closing line, not examined
        readToEnd_ = true;
        if (firstError) std::rethrow_exception(firstError);
    } catch (classlib::Exception& e) {
        // A read that fails part-way must not lose the bad lines already taken.
        if (!badLines_.empty()) e.Data()["Lines"] = JoinLines(badLines_);
        throw;
    }
}

}  // namespace tclink
