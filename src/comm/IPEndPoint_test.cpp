/*
 * Checks end point parsing, the port range, equality, hashing and cloning. It separates the two
 * ways parsing can fail: malformed text returns false, while a number outside the port range
 * raises.
 */
#include <gtest/gtest.h>

#include <functional>

#include "comm/IPAddressStatic.h"
#include "comm/IPEndPointStatic.h"
#include "platform/classlib/Exception.h"

namespace qv {
namespace {

// Runs the action and expects the port range error; value is the refused port as text, which the
// exception must carry.
void ExpectPortError(const std::function<void()>& action, const std::string& value) {
    try {
        action();
        ADD_FAILURE() << value;
    } catch (const classlib::ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.Message(), "Port cannot be less than 0 or greater than 65535.");
        EXPECT_EQ(e.ParamName(), "Port");
        EXPECT_EQ(e.ActualValue(), value);
    }
}

TEST(IPEndPointTest, TryParse) {
    const struct {
        const char* text;
        const char* result;  // nullptr: false
    } cases[] = {
        {"10.0.0.5", "10.0.0.5:4001"}, {"10.0.0.5:80", "10.0.0.5:80"},
        {"10.1:0", "10.0.0.1:0"},      {"10.0.0.5:80:90", nullptr},
        {"10.0.0.5:abc", nullptr},     {":80", nullptr},
        {"10.0.0.5:", nullptr},        {"", nullptr},
        {"10.0.0.x", nullptr},
    };
    for (const auto& c : cases) {
        // Starts from a real end point, so the null check below proves that a failed parse clears
        // it.
        auto endPoint = NewIPEndPoint(IPAddressStatic::Loopback(), 1);
        bool parsed = IPEndPointStatic::TryParse(c.text, endPoint, 4001);
        EXPECT_EQ(parsed, c.result != nullptr) << c.text;
        if (c.result) {
            EXPECT_EQ(endPoint->ToString(), c.result);
        } else {
            EXPECT_EQ(endPoint, nullptr) << c.text;
        }
    }
    std::shared_ptr<IPEndPoint> endPoint;
    ExpectPortError([&] { IPEndPointStatic::TryParse("10.0.0.5:70000", endPoint, 0); }, "70000");
    // The default port gets the same range check as one written in the text.
    ExpectPortError([&] { IPEndPointStatic::TryParse("10.0.0.5", endPoint, -1); }, "-1");
}

TEST(IPEndPointTest, ParseNamesTheText) {
    EXPECT_EQ(IPEndPointStatic::Parse("10.0.0.5", 0)->Port(), 0);
    try {
        IPEndPointStatic::Parse("10.0.0.x", 4001);
        ADD_FAILURE();
    } catch (const classlib::FormatException& e) {
        EXPECT_EQ(e.Message(), "Invalid Uri format <10.0.0.x>.");
    }
}

TEST(IPEndPointTest, PortRange) {
    auto endPoint = NewIPEndPoint(IPAddressStatic::Loopback(), 80);
    for (int32_t port : {-1, 65536}) {
        ExpectPortError([&] { endPoint->SetPort(port); }, std::to_string(port));
        // A refused port must leave the earlier one in place.
        EXPECT_EQ(endPoint->Port(), 80);
    }
    endPoint->SetPort(0);
    EXPECT_EQ(endPoint->Port(), 0);
    endPoint->SetPort(65535);
    EXPECT_EQ(endPoint->Port(), 65535);
    try {
        NewIPEndPoint(nullptr, 80);
        ADD_FAILURE();
    } catch (const classlib::ArgumentNullException& e) {
        EXPECT_EQ(e.Message(), "Address cannot be Nothing.");
        EXPECT_EQ(e.ParamName(), "Address");
    }
}

TEST(IPEndPointTest, EqualityHashAndClone) {
    auto a = IPEndPointStatic::Parse("10.0.0.1:4001", 0);
    auto b = IPEndPointStatic::Parse("10.0.0.1", 4001);
    EXPECT_TRUE(a->Equals(b));
    EXPECT_FALSE(a->Equals(IPEndPointStatic::Parse("10.0.0.1:4002", 0)));
    EXPECT_FALSE(a->Equals(std::shared_ptr<const IPEndPoint>()));
    // The address hash is 10 + 2^24 = 16777226; xor with 4001 changes only the low bits, 10 xor
    // 4001 = 4011, giving 16777216 + 4011.
    EXPECT_EQ(a->GetHashCode(), 16781227);

    auto clone = a->Clone();
    EXPECT_TRUE(clone->Equals(a));
    EXPECT_EQ(clone->Address(), a->Address());  // the very same address object
    // The address object is shared but the port is not, so changing the clone must leave the
    // source at 4001.
    clone->SetPort(2500);
    EXPECT_EQ(a->Port(), 4001);

    // An end point whose address was taken away compares unequal instead of failing.
    clone->SetAddress(nullptr);
    // Tried from both sides, because either operand may be the one without an address.
    EXPECT_FALSE(clone->Equals(a));
    EXPECT_FALSE(a->Equals(clone));
    EXPECT_THROW(clone->ToString(), classlib::RuntimeError);
}

}  // namespace
}  // namespace qv
