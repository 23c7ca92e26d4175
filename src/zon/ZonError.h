#pragma once
// The number and description of a caught error, as the logs show them.
#include <cstdint>
#include <exception>
#include <string>

namespace qv {

class ZonError {
  public:
    // A runtime error's number, another class-library error's result code, else 0.
    static int32_t Number(const std::exception& error);
    static std::string Description(const std::exception& error) { return error.what(); }
};

}  // namespace qv
