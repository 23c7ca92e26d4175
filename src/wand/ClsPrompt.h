#pragma once
// One prompt level of the wand settings: its key ("L1" to "L6"), the
// question the wand shows, whether it is used and its default answer. A
// setter that stores a different value sets Changed. Texts go unescaped into
// "tarnwik.cfg", so a text holding a double quote or a line break is refused
// as an empty one is: a message, and the old value stays.
#include <string>

namespace qv {

class ClsPrompt {
  public:
    bool Changed = false;

    const std::string& ID() const { return id_; }
    void SetID(const std::string& value);
    const std::string& PromptText() const { return promptText_; }
    void SetPromptText(const std::string& value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    const std::string& DefaultValue() const { return defaultValue_; }
    void SetDefaultValue(const std::string& value);

    // Whether a text can be stored in the settings and prompt files.
    static bool IsStorable(const std::string& text);

  private:
    void Store(std::string& field, const std::string& value);

    std::string id_;
    std::string promptText_;
    bool enabled_ = false;
    std::string defaultValue_;
};

}  // namespace qv
