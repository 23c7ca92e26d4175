/*
 * Checks which texts pass as phone numbers and how a refused one is reported: a table of accepted
 * and refused texts, then the exception's message and argument name.
 */
#include "core/DialString.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"

namespace qv {
namespace {

TEST(DialStringTest, AcceptsOnlyDialCharacters) {
    struct Case {
        std::string number;
        bool valid;
    };
    // The zero byte's literal is split in two so that "\0" and "5" are not read as one octal
    // escape; the length 4 keeps what follows the zero.
    const Case cases[] = {
        {"", true},
        {"555-1212", true},
        {"9,,1 (800) 555-0100", true},
        {"*70W555#", true},
        {"p555t12", true},
        {"555;ATH", false},   // a second command
        {"555\rATZ", false},  // a line end ends the command early
        {"555+++", false},
        {"555A", false},
        {std::string("55\0"
                     "5",
                     4),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(DialString::IsValid(c.number), c.valid) << c.number;
}

TEST(DialStringTest, CheckNamesTheRefusedNumber) {
    EXPECT_EQ(DialString::Check("555 1212"), "555 1212");
    try {
        DialString::Check("555&W");
        FAIL();
    } catch (const classlib::ArgumentException& e) {
        EXPECT_NE(e.Message().find("\"555&W\""), std::string::npos);
        EXPECT_EQ(e.ParamName(), "phoneNumber");
    }
}

}  // namespace
}  // namespace qv
