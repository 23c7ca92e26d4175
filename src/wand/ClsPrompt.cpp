/*
 * Guards the texts of a prompt level: a text setter first asks Accept, which shows a message on
 * refusal, and then Store, which writes the field and marks the prompt as changed. SetEnabled has
 * nothing to refuse and does its own comparison.
 */
#include "wand/ClsPrompt.h"

#include "core/MessageBox.h"

namespace qv {

namespace {

// Shows the refusal of a text; true when the text may be stored.
bool Accept(const std::string& value, const char* what, bool emptyAllowed) {
    if (!emptyAllowed && value.empty()) {
        MessageBox::Show(std::string(what) + " cannot be an empty string", MessageBox::Critical);
        return false;
    }
    // An empty text passes this check, so emptiness needs the separate test above.
    if (!ClsPrompt::IsStorable(value)) {
        MessageBox::Show(std::string(what) + " cannot hold a double quote or a line break", MessageBox::Critical);
        return false;
    }
    return true;
}

}  // namespace

bool ClsPrompt::IsStorable(const std::string& text) {
    return text.find_first_of("\"\r\n") == std::string::npos;
}

void ClsPrompt::Store(std::string& field, const std::string& value) {
    // Storing an equal value leaves Changed as it was; it does not reset it.
    if (field == value) return;
    field = value;
    Changed = true;
}

void ClsPrompt::SetID(const std::string& value) {
    if (Accept(value, "Prompt ID", false)) Store(id_, value);
}

void ClsPrompt::SetPromptText(const std::string& value) {
    if (Accept(value, "Prompt Text", false)) Store(promptText_, value);
}

void ClsPrompt::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    Changed = true;
}

void ClsPrompt::SetDefaultValue(const std::string& value) {
    if (Accept(value, "Default Value", true)) Store(defaultValue_, value);
}

}  // namespace qv
