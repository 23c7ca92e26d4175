#pragma once
// The settings text of a serial port, "9600,N,8,1": rate, parity (N none,
// E even, O odd, M mark, S space; either case), data bits (5 to 8) and stop
// bits (1, 1.5 or 2).
#include <string>

namespace serial {

struct SerialSettings {
    enum class StopBits { One, OnePointFive, Two };

    int rate = 9600;
    char parity = 'N';  // upper case
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    // Reads a settings text; a text that is not of that form fails with
    // runtime error 380 (invalid property value).
    static SerialSettings Parse(const std::string& text);

    friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

}  // namespace serial
