#pragma once
#include <string>

namespace qv::test {

// The record separator between an ATS record's fields.
inline const std::string RS = "\x1e";

}  // namespace qv::test
