#pragma once
#include <string>

#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"

namespace qv::test {

// Dates compare as the runtime writes them, to the second.
inline std::string Text(classlib::OleDate date) {
    return classlib::CStr(classlib::Variant(date));
}

}  // namespace qv::test
