#pragma once
// Gives priority to the texts equal to a template (an acknowledgement, say).
#include <memory>
#include <string>

#include "core/IPriorityComparer.h"

namespace qv {

class StringPriorityComparer : public IPriorityComparer {
  public:
    const std::string& Template() const { return template_; }
    void SetTemplate(std::string text) { template_ = std::move(text); }
    bool IgnoreCase() const { return ignoreCase_; }
    void SetIgnoreCase(bool value) { ignoreCase_ = value; }

    bool IsPriority(const std::string& text) const;
    bool IsPriority(const char* text) const { return IsPriority(std::string(text)); }
    // A value that is not a text raises classlib::ArgumentException
    // "StringPriorityComparer can only compare Strings." naming "Value".
    bool IsPriority(const classlib::Variant& value) const override;

  private:
    std::string template_;
    bool ignoreCase_ = false;
};

std::shared_ptr<StringPriorityComparer> NewStringPriorityComparer(std::string templateText, bool ignoreCase);

}  // namespace qv
