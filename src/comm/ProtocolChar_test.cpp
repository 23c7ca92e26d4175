/*
 * Checks the control characters against their numeric codes and the four-character frames against
 * their exact bytes. The frames are also tested against the check character rule, so a wrong
 * constant and a wrong rule show up separately.
 */
#include "comm/ProtocolChar.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ProtocolCharTest, SingleCharacters) {
    const struct {
        std::string value;
        int code;
    } cases[] = {{ProtocolChar::SOH(), 1},  {ProtocolChar::STX(), 2}, {ProtocolChar::ETX(), 3},
                 {ProtocolChar::EOT(), 4},  {ProtocolChar::ENQ(), 5}, {ProtocolChar::ACK(), 6},
                 {ProtocolChar::BELL(), 7}, {ProtocolChar::FF(), 12}, {ProtocolChar::NAK(), 21},
                 {ProtocolChar::SYN(), 22}, {ProtocolChar::FS(), 28}, {ProtocolChar::GS(), 29},
                 {ProtocolChar::RS(), 30},  {ProtocolChar::US(), 31}};
    for (const auto& c : cases) {
        // ASSERT stops the test here, so the index below is not used on a text of the wrong
        // length.
        ASSERT_EQ(c.value.size(), 1u) << c.code;
        EXPECT_EQ(c.value[0], c.code);
    }
}

TEST(ProtocolCharTest, CompositeFrames) {
    EXPECT_EQ(ProtocolChar::RSUS(), std::string("\x1e\x1f"));
    EXPECT_EQ(ProtocolChar::ACK4(), std::string("\x02\x06\x03\x05"));
    EXPECT_EQ(ProtocolChar::NAK4(), std::string("\x02\x15\x03\x16"));
    EXPECT_EQ(ProtocolChar::EOT4(), std::string("\x02\x04\x03\x07"));
    // For ACK4 the rule gives 6 xor 3 = 5, for NAK4 21 xor 3 = 22, and for EOT4 4 xor 3 = 7.
    for (const std::string& frame : {ProtocolChar::ACK4(), ProtocolChar::NAK4(), ProtocolChar::EOT4()})
        EXPECT_EQ(frame[3], frame[1] ^ frame[2]);
}

}  // namespace
}  // namespace qv
