/*
 * Exercises the packet buffer through its public calls: cutting at the terminator, taking and
 * peeking, clearing, and changing the terminator. Most expectations concern the border between
 * queued packets, which count, and the held fragment, which does not.
 */
#include "common/PacketBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/classlib/Exception.h"

namespace qv {
namespace {

// Empties the queue in arrival order. A held fragment stays in the buffer, since Count leaves it
// out.
std::vector<std::string> Drain(PacketBuffer& buffer) {
    std::vector<std::string> packets;
    while (buffer.Count() > 0) packets.push_back(buffer.GetPacket());
    return packets;
}

TEST(PacketBufferTest, CutsAppendedPiecesIntoPackets) {
    using P = std::vector<std::string>;
    // Each row gives the pieces in append order and the packets expected after the last one. A
    // lone terminator makes one empty packet, and a lone CR before CR LF stays part of the packet,
    // as in "b\r". LF followed by CR is no terminator.
    const struct {
        std::vector<std::string> pieces;
        P packets;
    } cases[] = {
        {{"data\r\n"}, {"data"}},
        {{"data"}, {}},
        {{"data1\r\ndata2\r\n"}, {"data1", "data2"}},
        {{"data1\r\n", "data2\r\n"}, {"data1", "data2"}},
        {{"da", "ta\r\n"}, {"data"}},
        {{"data\r", "\n"}, {"data"}},  // terminator split across appends
        {{"\r\n"}, {""}},
        {{"a\r\n\r\nb\r", "\r\n"}, {"a", "", "b\r"}},
        {{"", "x\n\r", ""}, {}},
    };
    for (const auto& c : cases) {
        PacketBuffer buffer;
        for (const auto& piece : c.pieces) buffer.Append(piece);
        EXPECT_EQ(Drain(buffer), c.packets) << c.pieces[0];
    }
}

TEST(PacketBufferTest, EmptyQueueRaises) {
    PacketBuffer buffer;
    EXPECT_EQ(buffer.Count(), 0);
    buffer.Append("data");  // a fragment is no packet
    // The unary plus turns both lambdas into plain function pointers of one type, which the braced
    // list needs to deduce its element type.
    for (auto take : {+[](PacketBuffer& b) { b.GetPacket(); }, +[](PacketBuffer& b) { b.PeekPacket(); }}) {
        try {
            take(buffer);
            ADD_FAILURE();
        } catch (const classlib::InvalidOperationException& e) {
            EXPECT_EQ(e.Message(), "The PacketBuffer is empty.");
        }
    }
    // The failed calls left the fragment alone, so the terminator alone completes it.
    buffer.Append("\r\n");
    EXPECT_EQ(buffer.GetPacket(), "data");
}

TEST(PacketBufferTest, PeekLeavesThePacket) {
    PacketBuffer buffer;
    buffer.Append("data\r\n");
    EXPECT_EQ(buffer.PeekPacket(), "data");
    EXPECT_EQ(buffer.Count(), 1);
    EXPECT_EQ(buffer.GetPacket(), "data");
    EXPECT_EQ(buffer.Count(), 0);
}

TEST(PacketBufferTest, ClearDropsPacketsAndFragment) {
    PacketBuffer buffer;
    buffer.SetTerminationString("\x04");
    // The literal is split because a hex escape goes on over every hex digit after it: the "d" and
    // "a" would be read as part of the character code.
    buffer.Append(
        "data\x04"
        "da");
    buffer.Clear();
    EXPECT_EQ(buffer.Count(), 0);
    buffer.Append("ta\x04");
    // "ta" and not "data": the fragment held before Clear is gone, while the changed terminator
    // still cuts.
    EXPECT_EQ(Drain(buffer), std::vector<std::string>{"ta"});
    EXPECT_EQ(buffer.TerminationString(), "\x04");
}

TEST(PacketBufferTest, TerminationString) {
    PacketBuffer buffer;
    EXPECT_EQ(buffer.TerminationString(), "\r\n");
    try {
        buffer.SetTerminationString("");
        ADD_FAILURE();
    } catch (const classlib::ArgumentException& e) {
        EXPECT_EQ(e.Message(), "TerminationString cannot be empty.");
        EXPECT_EQ(e.ParamName(), "TerminationString");
    }
    EXPECT_EQ(buffer.TerminationString(), "\r\n");

    // A new terminator applies from the next Append, over the held fragment too;
    // packets already queued are not cut again.
    buffer.Append(
        "a\x04"
        "b\r\nc\x04"
        "d");
    buffer.SetTerminationString("\x04");
    // CR LF had cut off one packet, "a\x04b", and left "c\x04d" held. Changing the terminator cuts
    // nothing by itself.
    EXPECT_EQ(buffer.Count(), 1);
    // An empty append is enough to search the held text again: "c" becomes a packet and "d" stays
    // behind.
    buffer.Append("");
    EXPECT_EQ(Drain(buffer), (std::vector<std::string>{"a\x04"
                                                       "b",
                                                       "c"}));
    buffer.Append("\x04");
    EXPECT_EQ(buffer.GetPacket(), "d");
}

}  // namespace
}  // namespace qv
