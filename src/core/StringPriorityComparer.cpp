/*
 * Judges a text by comparing it whole with the template; a Variant must hold text and then goes
 * through the same comparison.
 */
#include "core/StringPriorityComparer.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"

namespace qv {

// With the template "ACK", "ack" matches only when case is ignored, and "ACK1" in neither mode.
bool StringPriorityComparer::IsPriority(const std::string& text) const {
    return ignoreCase_ ? classlib::Strings::EqualsIgnoreCase(text, template_) : text == template_;
}

bool StringPriorityComparer::IsPriority(const classlib::Variant& value) const {
    if (!value.IsText())
        throw classlib::ArgumentException("StringPriorityComparer can only compare Strings.", "Value");
    return IsPriority(value.AsString());
}

std::shared_ptr<StringPriorityComparer> NewStringPriorityComparer(std::string templateText, bool ignoreCase) {
    auto comparer = std::make_shared<StringPriorityComparer>();
    comparer->SetTemplate(std::move(templateText));
    comparer->SetIgnoreCase(ignoreCase);
    return comparer;
}

}  // namespace qv
