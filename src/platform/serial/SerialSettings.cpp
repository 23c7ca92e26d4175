/*
 * Turns a comma-separated settings text into a SerialSettings value, or throws one and the same
 * error for a text that does not fit. Parse cuts the text into trimmed fields, checks their
 * number, then checks them from left to right, so the later steps can index four fields without
 * looking again.
 */
#include "platform/serial/SerialSettings.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/serial/ISerialPort.h"

namespace serial {

namespace {

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Succeeds only when the number fills the whole text: "96x0" stops at the x with 96 read and is
// refused. An overflowing number fails through the error code.
bool ReadInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

SerialSettings SerialSettings::Parse(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        fields.push_back(
            Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        // A trailing comma still yields a last, empty field: "9600,N,8," gives four fields and
        // fails at the stop bits.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const auto bad = [&] {
        return ISerialPort::Error(ISerialPort::kInvalidPropertyValue, "Settings \"" + text + "\"");
    };
    if (fields.size() != 4) throw bad();

    SerialSettings s;
    if (!ReadInt(fields[0], s.rate) || s.rate <= 0) throw bad();
    if (fields[1].size() != 1) throw bad();
    s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[1][0])));
    if (std::string("NEOMS").find(s.parity) == std::string::npos) throw bad();
    if (!ReadInt(fields[2], s.dataBits) || s.dataBits < 5 || s.dataBits > 8) throw bad();
    // Compared as text, so "1.0" or "2.0" is refused.
    if (fields[3] == "1") {
        s.stopBits = StopBits::One;
    } else if (fields[3] == "1.5") {
        s.stopBits = StopBits::OnePointFive;
    } else if (fields[3] == "2") {
        s.stopBits = StopBits::Two;
    } else {
        throw bad();
    }
    return s;
}

}  // namespace serial
