#pragma once
// Matchers for the errors the record classes raise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classlib/Exception.h"

namespace qv::test {

// A classlib::RuntimeError of the given number.
inline auto RaisesError(int number) {
    return testing::Throws<classlib::RuntimeError>(
        testing::Property(&classlib::RuntimeError::Number, number));
}

// The record's validation error: an argument error with error number 5 and no argument name.
inline void ExpectArgumentError(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error for " << message;
    } catch (const classlib::ArgumentException& e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_EQ(e.ParamName(), "");
        EXPECT_EQ(e.HResult(), 5);
    }
}

}  // namespace qv::test
