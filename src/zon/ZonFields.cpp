/*
 * Cuts a text in one pass from left to right, copying the pieces, so n separators give n + 1
 * strings.
 */
#include "zon/ZonFields.h"

namespace qv {

std::vector<std::string> ZonFields::Split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // What follows the last separator, possibly nothing: "a,b," gives "a", "b" and "".
    pieces.emplace_back(text.substr(start));
    return pieces;
}

}  // namespace qv
