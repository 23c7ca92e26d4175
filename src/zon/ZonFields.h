#pragma once
// Splitting the terminals' FS-separated texts.
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ZonFields {
  public:
    // Every piece between separators, empty ones included; the empty text is one empty piece.
    static std::vector<std::string> Split(std::string_view text, char separator);
};

}  // namespace qv
