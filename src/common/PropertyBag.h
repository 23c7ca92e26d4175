#pragma once
// A keyed store of text values that objects save themselves to and restore
// themselves from.
#include <map>
#include <string>

namespace qv {

class PropertyBag {
  public:
    void WriteProperty(const std::string& name, std::string value) { values_[name] = std::move(value); }
    // The stored value, or defaultValue when nothing is stored under the name.
    std::string ReadProperty(const std::string& name, const std::string& defaultValue = "") const;
    bool Contains(const std::string& name) const { return values_.count(name) != 0; }

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace qv
