#pragma once
// The engine's command line: blank-separated tokens (a double-quoted token
// keeps its blanks), upper-cased; options "-X"/"/X" with their values, bare
// program and data file names. A parse puts the session's options back to
// their defaults and fills them from the line.
#include <string>
#include <vector>

namespace wand {

class CommandLine {
  public:
    static constexpr size_t kLongestToken = 254;

    // The tokens as fetched (upper-cased; an empty quoted token is none).
    static std::vector<std::string> Tokens(const std::string& line);
    // Fills the session; false on the first error (shown, traced, recorded).
    static bool Parse(const std::string& line);
};

}  // namespace wand
