#include "tclink/GetNewPunchesCommand.h"

#include <exception>

#include "platform/classlib/Exception.h"
#include "tclink/AnvizUtils.h"
#include "tclink/ReplyFields.h"
#include "tclink/TCPunch.h"

namespace tclink {

namespace {

// The batch's last line; a punch line ends in its type, a number.
bool IsClosingLine(const std::string& line) {
    return AnvizUtils::EndsWith(line, ",end)");
}

}  // namespace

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
    const std::string header = stream.ReadPacket();

    std::exception_ptr firstError;
    auto take = [&](std::string line) {
        auto punch = std::make_shared<TCPunch>();
        try {
            punch->Parse(line);
        } catch (const classlib::Exception&) {
            if (!firstError) firstError = std::current_exception();
            badLines_.push_back(std::move(line));
            return;
        }
        punches_.push_back(std::move(punch));
    };
    try {
        int32_t announced = -1;
        try {
            announced = ReplyFields(header).Long(3);
            if (announced > kMaxAnnounced) throw classlib::RuntimeError(13);
        } catch (const classlib::Exception&) {
            // The clock sends its lines whatever its header says, and forgets
            // them: they are read up to the closing line and kept.
            firstError = std::current_exception();
            badLines_.push_back(header);
            announced = -1;
        }
        if (announced < 0) {
            for (int32_t i = 0; i <= kMaxAnnounced; ++i) {
                std::string line = stream.ReadPacket();
                if (IsClosingLine(line)) {
                    readToEnd_ = true;
                    break;
                }
                take(std::move(line));
            }
        } else {
            for (int32_t i = 0; i < announced; ++i) {
                std::string line = stream.ReadPacket();
                // Fewer lines than announced: the batch is over all the same.
                if (IsClosingLine(line)) {
                    readToEnd_ = true;
                    if (!firstError)
                        firstError = std::make_exception_ptr(classlib::InvalidOperationException(
                            "The clock announced " + std::to_string(announced) + " punch lines and sent " +
                            std::to_string(i) + "."));
                    break;
                }
                take(std::move(line));
            }
            if (!readToEnd_) stream.ReadPacket();  // the closing line, not examined
            readToEnd_ = true;
        }
        if (firstError) std::rethrow_exception(firstError);
    } catch (classlib::Exception& e) {
        // A read that fails part-way must not lose the bad lines already taken.
        if (!badLines_.empty()) e.Data()["Lines"] = JoinLines(badLines_);
        throw;
    }
}

}  // namespace tclink
