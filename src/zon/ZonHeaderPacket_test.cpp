/*
 * Checks the parser and the factory of the ZON header packet against each other's rules. Header
 * builds a complete packet text around the values under test, and RuntimeNumber reduces a parse to
 * the error number it raised. The factory is also called directly, where no packet text is needed.
 */
#include "zon/ZonHeaderPacket.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"
#include "zon/ZonHeaderPacketStatic.h"

namespace qv {
namespace {

// The "x" fills the check field, which the parser does not look at.
std::string Header(const std::string& number, const std::string& type,
                   const std::string& clock = "DEMODATA") {
    const std::string fs = "\x1C";
    // The literal is split because a hex escape takes in the hex digits that follow it: "\x021"
    // would be one character.
    return "\x02"
           "1" +
           fs + "[" + fs + "VQ59" + fs + clock + fs + number + fs + type + fs + "x\r\n";
}

// Gives 0 when nothing is raised. An ArgumentException is not caught here and would fail the
// calling test.
int RuntimeNumber(const std::string& packet) {
    try {
        ZonHeaderPacketStatic::Parse(packet);
    } catch (const classlib::RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

TEST(ZonHeaderPacketTest, ParsesTheFourFacts) {
    const ZonHeaderPacket header = ZonHeaderPacketStatic::Parse(Header("101", "F"));
    EXPECT_EQ(header.ClockName(), "DEMODATA");
    EXPECT_EQ(header.ClockNumber(), 101);
    EXPECT_EQ(header.ApplicationName(), "VQ59");
    EXPECT_EQ(header.UploadType(), "F");
    // A blank before the number and a fraction are read as a number.
    EXPECT_EQ(ZonHeaderPacketStatic::Parse(Header(" 101", "P")).ClockNumber(), 101);
    // 101.4 rounds down to 101.
    EXPECT_EQ(ZonHeaderPacketStatic::Parse(Header("101.4", "W")).ClockNumber(), 101);
    // Text fields stand as they are, blanks included.
    EXPECT_EQ(ZonHeaderPacketStatic::Parse(Header("1", "F", " A B ")).ClockName(), " A B ");
}

TEST(ZonHeaderPacketTest, RefusesUploadTypesOutsideWPF) {
    // "w" is refused because case counts, "WP" because ".WP." is not in the list.
    for (const std::string type : {"J", "", "w", "WP"}) {
        SCOPED_TRACE(type);
        try {
            ZonHeaderPacketStatic::Parse(Header("101", type));
            ADD_FAILURE() << "accepted";
        } catch (const classlib::ArgumentException& e) {
            EXPECT_EQ(e.Message(), "Invalid upload type.");
            EXPECT_EQ(e.ParamName(), "UploadType");
        }
    }
    // ".W.P." does occur in ".W.P.F.", so this text passes and is kept whole.
    EXPECT_EQ(ZonHeaderPacketStatic::Parse(Header("101", "W.P")).UploadType(), "W.P");
}

TEST(ZonHeaderPacketTest, BadNumbersAndShortPacketsRaiseRuntimeErrors) {
    EXPECT_EQ(RuntimeNumber(Header("10x", "F")), 13);
    EXPECT_EQ(RuntimeNumber(Header("", "F")), 13);
    // One more than 2147483647, the largest 32-bit value.
    EXPECT_EQ(RuntimeNumber(Header("2147483648", "F")), 6);
    // Only five fields: the number 101 would convert, so error 9 shows that the count is checked
    // first.
    EXPECT_EQ(RuntimeNumber("\x02"
                            "1\x1C[\x1CVQ59\x1C"
                            "DEMO\x1C"
                            "101"),
              9);
}

TEST(ZonHeaderPacketTest, FactoryKeepsItsValues) {
    // Empty names and a zero number are accepted; only the upload type is checked.
    EXPECT_EQ(NewZonHeaderPacket("Test", 0, "", "F").ClockName(), "Test");
    EXPECT_EQ(NewZonHeaderPacket("", 100, "", "F").ClockNumber(), 100);
    EXPECT_EQ(NewZonHeaderPacket("", 0, "Test", "F").ApplicationName(), "Test");
    EXPECT_EQ(NewZonHeaderPacket("", 0, "", "P").UploadType(), "P");
}

TEST(ZonHeaderPacketTest, OnlyAPlainClockNameMayNameAFile) {
    EXPECT_TRUE(NewZonHeaderPacket("DEMODATA", 1, "", "F").HasPlainClockName());
    // Covers the empty name, both dot names and either kind of slash.
    for (const std::string name : {"", "..", ".", "a/b", "..\\x", "/etc"}) {
        EXPECT_FALSE(NewZonHeaderPacket(name, 1, "", "F").HasPlainClockName()) << name;
    }
}

}  // namespace
}  // namespace qv
