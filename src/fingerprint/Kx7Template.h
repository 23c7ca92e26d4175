#pragma once
// One template of a fingerprint clock user: a finger (0 to 9), the clock's
// special index 50, or -1 for the proximity card number as text.
#include <cstdint>
#include <string>

namespace qv {

class Kx7Template {
  public:
    Kx7Template() = default;
    Kx7Template(int32_t fingerIndex, std::string text) : fingerIndex_(fingerIndex), template_(std::move(text)) {}

    int32_t FingerIndex() const { return fingerIndex_; }
    const std::string& Template() const { return template_; }
    void SetTemplate(std::string text) { template_ = std::move(text); }
    void Init(int32_t fingerIndex) { fingerIndex_ = fingerIndex; }

  private:
    int32_t fingerIndex_ = 0;
    std::string template_;
};

}  // namespace qv
