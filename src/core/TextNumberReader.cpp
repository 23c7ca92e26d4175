/*
 * Cuts a text into slices of equal width and converts one slice per call. The factory fixes text,
 * start, length and width; afterwards only the offset moves, and it is measured against the
 * length, not the text.
 */
#include "core/TextNumberReader.h"

#include "core/Int32.h"
#include "core/Tools.h"
#include "platform/classlib/Exception.h"

namespace qv {

namespace {

// Callers compute in 64 bits, so an overflow raises error 6 instead of wrapping.
int32_t Checked(int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) throw classlib::RuntimeError(6);
    return static_cast<int32_t>(value);
}

}  // namespace

TextNumberReader NewTextNumberReader(std::string text, int32_t width,
                                     const std::optional<classlib::Variant>& start,
                                     const std::optional<classlib::Variant>& length, bool hexadecimal) {
    TextNumberReader reader;
    reader.start_ = Tools::GetOptionalInteger(start, 1);
    // Start 3 in a text of 6 gives length 4; start 9 in a text of 4 gives -4, so nothing is left
    // to read.
    reader.length_ = length ? Tools::GetOptionalInteger(length, 0)
                            : Checked(static_cast<int64_t>(text.size()) - reader.start_ + 1);
    reader.text_ = std::move(text);
    reader.width_ = width;
    reader.hexadecimal_ = hexadecimal;
    return reader;
}

int32_t TextNumberReader::Read() {
    if (!HasMore()) return 0;
    // A group before the first character or of negative width cannot be cut.
    int64_t position = static_cast<int64_t>(start_) + offset_ - 1;
    if (position < 0 || width_ < 0) throw classlib::RuntimeError(5);
    std::string group;
    if (position < static_cast<int64_t>(text_.size()))
        group = text_.substr(static_cast<size_t>(position), width_);
    int32_t value = Int32::Convert(group, hexadecimal_);
    // Moved only after the conversion succeeded, so a group that raises is met again at the next
    // call.
    offset_ = Checked(static_cast<int64_t>(offset_) + width_);
    return value;
}

}  // namespace qv
