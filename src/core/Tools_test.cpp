#include "core/Tools.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"

namespace qv {
namespace {

using classlib::Variant;

TEST(ToolsTest, GetOptionalIntegerTakesIntegersAndTheDefault) {
    EXPECT_EQ(Tools::GetOptionalInteger(Variant(int16_t{5}), 1), 5);
    EXPECT_EQ(Tools::GetOptionalInteger(Variant(uint8_t{200}), 1), 200);
    EXPECT_EQ(Tools::GetOptionalInteger(Variant(int32_t{-70000}), 1), -70000);
    EXPECT_EQ(Tools::GetOptionalInteger(std::nullopt, 1), 1);
}

TEST(ToolsTest, GetOptionalIntegerRefusesOtherKinds) {
    for (const Variant& v : {Variant(5.0), Variant("5"), Variant(), Variant::Null(), Variant(true)}) {
        try {
            Tools::GetOptionalInteger(v, 1);
            ADD_FAILURE();
        } catch (const classlib::ArgumentException& e) {
            EXPECT_EQ(e.Message(), "The Optional value must be an integer type.");
            EXPECT_EQ(e.ParamName(), "");
        }
    }
}

}  // namespace
}  // namespace qv
