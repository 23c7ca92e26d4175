/*
 * Checks the address parser, text and hash output, the factory's argument checks, the byte-order
 * swaps and the fixed addresses. Tables of inputs run through shared loops, and the failing text
 * is printed where a table holds many. Where an exception is expected, ADD_FAILURE follows the
 * call, so a call that returns normally fails the test.
 */
#include <gtest/gtest.h>

#include "comm/IPAddressStatic.h"
#include "platform/classlib/Exception.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

// The last part fills the free bytes from the right: 10.1.258 leaves two bytes for 258, which is 1
// * 256 + 2. The largest last parts for two and three-part texts, 16777215 and 65535, are
// included, as is -1, whose 32 set bits give four bytes of 255.
TEST(IPAddressTest, ParsesTheOneToFourPartForms) {
    const struct {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"192.168.1.10", {192, 168, 1, 10}},
        {"1", {0, 0, 0, 1}},
        {"10.1", {10, 0, 0, 1}},
        {"10.1.2", {10, 1, 0, 2}},
        {"10.1.258", {10, 1, 1, 2}},
        {"-1", {255, 255, 255, 255}},
        {"16909060", {1, 2, 3, 4}},
        {"1.16777215", {1, 255, 255, 255}},
        {"1.2.65535", {1, 2, 255, 255}},
        {"0.0.0.0", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::shared_ptr<const IPAddress> address;
        // ASSERT rather than EXPECT, because the next lines dereference the address and a failed
        // parse would leave it null.
        ASSERT_TRUE(IPAddressStatic::TryParse(c.text, address)) << c.text;
        EXPECT_EQ(address->GetAddressBytes(), c.bytes) << c.text;
        // The second parse makes a separate object, so this compares values and not pointers.
        EXPECT_TRUE(address->Equals(IPAddressStatic::Parse(c.text)));
    }
}

TEST(IPAddressTest, RefusesBadTexts) {
    // A non-null starting value makes it visible if a failed parse overwrites the caller's
    // pointer.
    auto kept = IPAddressStatic::Loopback();
    // Several texts sit one past a limit: 256 for one byte, 65536 for two, 16777216 for three.
    // 4294967295 would fit in 32 unsigned bits but exceeds a signed 32-bit integer, and a negative
    // part is refused once there is more than one part.
    for (const char* text : {"256.1.1.1", "1.2.3.256", "1.16777216", "1.2.65536", "1.2.3.4.5", "1..2.3",
                             "1.2.3.", "abc", "", "4294967295", "1.-1", "-1.2.3.4", ".", "1.2.3.-0x1"}) {
        std::shared_ptr<const IPAddress> address = kept;
        EXPECT_FALSE(IPAddressStatic::TryParse(text, address)) << text;
        EXPECT_EQ(address, kept);
        try {
            IPAddressStatic::Parse(text);
            ADD_FAILURE() << text;
        } catch (const classlib::FormatException& e) {
            EXPECT_EQ(e.Message(), "Invalid IP Address format.");
        }
    }
}

TEST(IPAddressTest, TextAndHash) {
    auto address = IPAddressStatic::Parse("192.168.1.10");
    EXPECT_EQ(address->ToString(), "192.168.1.10");
    EXPECT_EQ(address->ToString(true), "192.168.001.010");
    // The first byte is the least significant, so 10 stays as it is and the final 1 moves up 24
    // bits.
    EXPECT_EQ(IPAddressStatic::Parse("10.0.0.1")->GetHashCode(), 10 + (1 << 24));
    EXPECT_EQ(IPAddressStatic::Broadcast()->GetHashCode(), -1);
    EXPECT_FALSE(address->Equals(IPAddressStatic::Parse("192.168.1.11")));
    EXPECT_FALSE(address->Equals(std::shared_ptr<const IPAddress>()));
}

TEST(IPAddressTest, FactoryChecksTheBytes) {
    try {
        NewIPAddress(std::nullopt);
        ADD_FAILURE();
    } catch (const classlib::ArgumentNullException& e) {
        EXPECT_EQ(e.Message(), "Address cannot be null.");
        EXPECT_EQ(e.ParamName(), "Address");
    }
    // An empty list is present but has the wrong length, so it must give the length error and not
    // the null error.
    for (const Bytes& bytes : {Bytes{}, Bytes{1, 2, 3}, Bytes{1, 2, 3, 4, 5}}) {
        try {
            NewIPAddress(bytes);
            ADD_FAILURE();
        } catch (const classlib::ArgumentException& e) {
            EXPECT_EQ(e.Message(), "Address must be 4 bytes.");
            EXPECT_EQ(e.ParamName(), "Address");
        }
    }
    Bytes bytes{9, 8, 7, 6};
    auto address = NewIPAddress(bytes);
    bytes[0] = 1;  // copied in, and GetAddressBytes hands out a copy
    EXPECT_EQ(address->ToString(), "9.8.7.6");
}

TEST(IPAddressStaticTest, ByteOrder) {
    EXPECT_EQ(IPAddressStatic::NetworkToHostOrder(int16_t{0x0102}), int16_t{0x0201});
    // 128 is 0x0080 and swaps to 0x8000, which sets the sign bit.
    EXPECT_EQ(IPAddressStatic::NetworkToHostOrder(int16_t{128}), int16_t{-32768});
    EXPECT_EQ(IPAddressStatic::HostToNetworkOrder(int32_t{0x01020304}), int32_t{0x04030201});
    EXPECT_EQ(IPAddressStatic::NetworkToHostOrder(int32_t{128}), INT32_MIN);
    using classlib::Variant;
    EXPECT_EQ(IPAddressStatic::NetworkToHostOrder(Variant(int16_t{128})), Variant(int16_t{-32768}));
    EXPECT_EQ(IPAddressStatic::HostToNetworkOrder(Variant(int32_t{128})), Variant(INT32_MIN));
    // The one-byte value is refused too: it is not widened to an Integer.
    for (const Variant& v : {Variant(1.0), Variant(uint8_t{1}), Variant("1"), Variant()}) {
        try {
            IPAddressStatic::NetworkToHostOrder(v);
            ADD_FAILURE();
        } catch (const classlib::ArgumentException& e) {
            EXPECT_EQ(e.Message(), "Invalid value. Long or Integer is required.");
            EXPECT_EQ(e.ParamName(), "Value");
        }
    }
}

TEST(IPAddressStaticTest, LoopbackAndConstants) {
    EXPECT_TRUE(IPAddressStatic::IsLoopback(IPAddressStatic::Parse("127.0.0.1")));
    EXPECT_TRUE(IPAddressStatic::IsLoopback(IPAddressStatic::Parse("127.1.2.3")));
    // 128 is the first value above the loopback block, so only the first byte decides.
    EXPECT_FALSE(IPAddressStatic::IsLoopback(IPAddressStatic::Parse("128.0.0.1")));
    try {
        IPAddressStatic::IsLoopback(nullptr);
        ADD_FAILURE();
    } catch (const classlib::ArgumentNullException& e) {
        EXPECT_EQ(e.Message(), "Address cannot be Nothing.");
        EXPECT_EQ(e.ParamName(), "Address");
    }
    EXPECT_EQ(IPAddressStatic::AnyAddress()->ToString(), "0.0.0.0");
    EXPECT_EQ(IPAddressStatic::Broadcast()->ToString(), "255.255.255.255");
    EXPECT_EQ(IPAddressStatic::Loopback()->ToString(), "127.0.0.1");
    // Compares raw pointers: equal values in two objects would not pass.
    EXPECT_EQ(IPAddressStatic::Loopback().get(), IPAddressStatic::Loopback().get());
}

}  // namespace
}  // namespace qv
