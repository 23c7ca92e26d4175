/*
 * Builds the error objects the library throws and turns a chain of them into text. Each derived
 * constructor passes its message down to the base and then sets its own result code in its body,
 * so the most derived body has the last word. The inner error is held by a shared pointer to
 * const, so copies of an exception share one chain. Numbered runtime errors use the same base but
 * take their own number as the result code.
 */
#include "platform/classlib/Exception.h"

namespace classlib {

Exception::Exception(std::string message, std::shared_ptr<const Exception> inner)
    : message_(std::move(message)), inner_(std::move(inner)) {}

// Follows the inner links until one is null, so an exception without an inner returns itself. The
// reference points into the chain and stays valid only while this exception, or another owner of
// that chain, lives.
const Exception& Exception::GetBaseException() const {
    const Exception* e = this;
    while (e->inner_) e = e->inner_.get();
    return *e;
}

std::string Exception::ToString() const {
    std::string text = TypeName() + ": " + message_;
    // The inner text comes from a virtual call, so each level adds its own type name and its own
    // inner errors. An outer error with one inner reads "Outer: a ---> Inner: b", with the end
    // marker on a new line.
    if (inner_) text += " ---> " + inner_->ToString() + "\n   --- End of inner exception stack trace ---";
    return text;
}

ArgumentException::ArgumentException(std::string message, std::string paramName,
                                     std::shared_ptr<const Exception> inner)
    : Exception(std::move(message), std::move(inner)), paramName_(std::move(paramName)) {
    hresult_ = static_cast<int32_t>(0x80070057);
}

ArgumentNullException::ArgumentNullException(std::string paramName, std::string message)
    : ArgumentException(std::move(message), std::move(paramName)) {
    // Replaces the code that the ArgumentException constructor has just set.
    hresult_ = static_cast<int32_t>(0x80004003);
}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(std::string paramName, std::string actualValue,
                                                         std::string message)
    : ArgumentException(std::move(message), std::move(paramName)), actualValue_(std::move(actualValue)) {
    hresult_ = static_cast<int32_t>(0x80131502);
}

FormatException::FormatException(std::string message, std::shared_ptr<const Exception> inner)
    : Exception(std::move(message), std::move(inner)) {
    hresult_ = static_cast<int32_t>(0x80131537);
}

InvalidOperationException::InvalidOperationException(std::string message, std::shared_ptr<const Exception> inner)
    : Exception(std::move(message), std::move(inner)) {
    hresult_ = static_cast<int32_t>(0x80131509);
}

OverflowException::OverflowException(std::string message) : Exception(std::move(message)) {
    hresult_ = static_cast<int32_t>(0x80131516);
}

IOException::IOException(std::string message, std::shared_ptr<const Exception> inner)
    : Exception(std::move(message), std::move(inner)) {
    hresult_ = static_cast<int32_t>(0x80131620);
}

// An empty description selects the standard text for the number: 13 with no text gives "Type
// mismatch", and a number not in the table gives the default text.
RuntimeError::RuntimeError(int32_t number, std::string description, std::string source)
    : Exception(description.empty() ? StandardDescription(number) : std::move(description)), number_(number) {
    hresult_ = number;
    source_ = std::move(source);
}

std::string RuntimeError::StandardDescription(int32_t number) {
    switch (number) {
        case 3: return "Return without GoSub";
        case 5: return "Invalid procedure call or argument";
        case 6: return "Overflow";
        case 7: return "Out of memory";
        case 9: return "Subscript out of range";
        case 11: return "Division by zero";
        case 13: return "Type mismatch";
        case 52: return "Bad file name or number";
        case 53: return "File not found";
        case 54: return "Bad file mode";
        case 55: return "File already open";
        case 57: return "Device I/O error";
        case 58: return "File already exists";
        case 61: return "Disk full";
        case 62: return "Input past end of file";
        case 67: return "Too many files";
        case 68: return "Device unavailable";
        case 70: return "Permission denied";
        case 71: return "Disk not ready";
        case 75: return "Path/File access error";
        case 76: return "Path not found";
        case 91: return "Object variable or With block variable not set";
        case 94: return "Invalid use of Null";
        case 380: return "Invalid property value";
        case 3021: return "No current record.";
        default: return "Application-defined or object-defined error";
    }
}

}  // namespace classlib
