/*
 * Looks a text up by name; a miss adds no entry.
 */
#include "common/PropertyBag.h"

namespace qv {

std::string PropertyBag::ReadProperty(const std::string& name, const std::string& defaultValue) const {
    auto it = values_.find(name);
    return it == values_.end() ? defaultValue : it->second;
}

}  // namespace qv
