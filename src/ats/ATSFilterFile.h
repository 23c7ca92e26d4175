#pragma once
// Reads "ATSFilter.txt" in the program folder line by line for the two lists
// of the hours update: ";" starts a comment, empty lines are skipped, a line
// is key "=" value (key trimmed and lower-cased, value trimmed; text after a
// second "=" ignored). A missing file has no lines.
#include <functional>
#include <optional>
#include <string>

namespace qv {

class ATSFilterFile {
  public:
    static constexpr const char* kFileName = "ATSFilter.txt";
    // The value is nothing on a line without "=".
    using LineHandler = std::function<void(const std::string& key, const std::optional<std::string>& value)>;
    static void Read(const LineHandler& handler);
    // The value of a key line that must have one (RuntimeError 9 when it has none).
    static const std::string& Required(const std::optional<std::string>& value);
    // The text in upper case is "ALL".
    static bool IsAll(const std::string& text);
    static std::string Lower(std::string text);
};

}  // namespace qv
