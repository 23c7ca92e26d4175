// Feeds a TC clock's reply lines to the record parsers, and the whole input,
// in pieces, to a punch download as the clock's side of the link. Bad input
// must end in one of the class library's errors, never in a crash or a wait
// without end.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "tclink/DatabaseInfo.h"
#include "tclink/GetAllNewPunchesCommand.h"
#include "tclink/ParameterInfo.h"
#include "tclink/SystemInfo.h"
#include "tclink/TCPunch.h"

namespace {

// The clock: every Receive hands over the next piece of the input.
class ReplayConnection : public tclink::ITCConnection {
  public:
    ReplayConnection(std::string_view text, size_t piece) : text_(text), piece_(piece) {}
    void Connect() override {}
    void Disconnect() override {}
    bool IsConnected() override { return true; }
    void Send(const std::string&) override {}
    std::string Receive() override {
        std::string out(text_.substr(0, piece_));
        text_.remove_prefix(out.size());
        return out;
    }

  private:
    std::string_view text_;
    size_t piece_;
};

template <class Record>
void ParseLine(const std::string& line) {
    Record record;
    try {
        record.Parse(line);
    } catch (const classlib::Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    const size_t piece = data[0] % 32 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    for (const auto& line : classlib::Strings::Split(text, '\n')) {
        ParseLine<tclink::TCPunch>(line);
        ParseLine<tclink::SystemInfo>(line);
        ParseLine<tclink::DatabaseInfo>(line);
        ParseLine<tclink::ParameterInfo>(line);
    }

    tclink::GetAllNewPunchesCommand download;
    try {
        download.Execute(std::make_shared<ReplayConnection>(text, piece));
    } catch (const classlib::Exception&) {
    }
    // Every punch came from one line of at least ten characters.
    if (download.Punches().size() * 10 > text.size()) std::abort();
    return 0;
}
