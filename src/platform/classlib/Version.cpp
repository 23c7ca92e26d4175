/*
 * Parses and prints version numbers of two to four parts. A build or revision of -1 stands for a
 * part that was not given: Parse starts from that value and ToString leaves such parts out, so
 * "1.2" and "1.2.0" stay distinct.
 */
#include "platform/classlib/Version.h"

#include <vector>

#include "platform/classlib/Exception.h"

namespace classlib {

Version::Version(int major, int minor, int build, int revision)
    : major_(major), minor_(minor), build_(build), revision_(revision) {
    // Only the first two parts are checked, since -1 is valid for the others. If both are
    // negative, major is the one named.
    if (major < 0 || minor < 0) throw ArgumentOutOfRangeException(major < 0 ? "major" : "minor");
}

Version Version::Parse(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        // Empty pieces are kept, so "1." counts as two parts and fails later as a format error,
        // not as too short.
        parts.push_back(
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() < 2 || parts.size() > 4)
        throw ArgumentException("Version string portion was too short or too long.", "input");
    int values[4] = {0, 0, -1, -1};
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view p = parts[i];
        while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
        while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
        // A sign may follow the leading spaces. "+1" is 1 and "-0" is 0; "-1" is refused below,
        // once its digits have been read.
        const bool negative = !p.empty() && p.front() == '-';
        if (negative || (!p.empty() && p.front() == '+')) p.remove_prefix(1);
        if (p.empty()) throw FormatException("Input string was not in a correct format.");
        long long v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') throw FormatException("Input string was not in a correct format.");
            v = v * 10 + (c - '0');
            // Tested after every digit, so v stays below 21474836480 and cannot overflow however
            // long the part is.
            if (v > 2147483647)
                throw OverflowException("Value was either too large or too small for an Int32.");
        }
        if (negative && v != 0)
            throw ArgumentOutOfRangeException("version", std::string(parts[i]),
                                              "Version's parameters must be greater than or equal to zero.");
        values[i] = static_cast<int>(v);
    }
    return Version(values[0], values[1], values[2], values[3]);
}

std::optional<Version> Version::TryParse(std::string_view text) {
    try {
        return Parse(text);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

std::string Version::ToString() const {
    std::string s = std::to_string(major_) + "." + std::to_string(minor_);
    if (build_ >= 0) {
        s += "." + std::to_string(build_);
        if (revision_ >= 0) s += "." + std::to_string(revision_);
    }
    return s;
}

}  // namespace classlib
