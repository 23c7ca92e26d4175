// The packet reader over the real serial connection, against a fake line whose
// far end the test drives on virtual time.
#include "comm/PacketReader.h"

#include <gtest/gtest.h>

#include <deque>

#include "comm/SerialPortConnection.h"
#include "core/Globals.h"
#include "common/TimeoutException.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/events/Timer.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/SpinGuardClock.h"

namespace qv {
namespace {

// Runs the reader on virtual time: the far end is played by feeder_, whose ticks arrive while
// ReadPacket waits, so a test needs no second thread. TearDown puts back the global connection
// type that SetUp changed, because other tests in the process share it.
class PacketReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedConnectionType_ = Globals::ConnectionType;
        // Type 2 stands for a line that is not a modem; SerialPortConnection checks the carrier
        // only for type 1.
        Globals::ConnectionType = 2;
        line_.SetPortOpen(true);
        // One tick delivers one piece. Once the deque is empty the timer may go on ticking without
        // effect.
        feeder_.Elapsed.Connect([this] {
            if (!pieces_.empty()) {
                line_.Push(pieces_.front());
                pieces_.pop_front();
            }
        });
    }
    void TearDown() override { Globals::ConnectionType = savedConnectionType_; }

    // The far end sends one piece every intervalMs.
    void Trickle(std::deque<std::string> pieces, int intervalMs) {
        pieces_ = std::move(pieces);
        feeder_.SetInterval(intervalMs);
        feeder_.Start();
    }
    long long ElapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.SteadyNow() - start_).count();
    }

    classlib::VirtualClock clock_;
    // Declared after clock_, which it refers to, and before the reader and the timer. Members are
    // destroyed in reverse order, so this one goes before clock_ does.
    classlib::ScopedClock scoped_{clock_};
    std::chrono::steady_clock::time_point start_ = clock_.SteadyNow();
    int32_t savedConnectionType_ = 0;
    test::FakeSerialLine line_;
    std::shared_ptr<PacketReader> reader_ = NewPacketReader(NewSerialPortConnection(line_));
    events::Timer feeder_;
    std::deque<std::string> pieces_;
};

TEST_F(PacketReaderTest, StartsWithTheDocumentedDefaults) {
    EXPECT_EQ(reader_->Timeout(), 10000);
    EXPECT_EQ(reader_->TerminationString(), "\r\n");
}

TEST_F(PacketReaderTest, JoinsPiecesUpToTheTerminator) {
    Trickle({"da", "ta", "\r", "\n"}, 10);
    EXPECT_EQ(reader_->ReadPacket(), "data");
    // Four pieces at 10 ms each: the line feed that completes the terminator arrives at 40 ms.
    EXPECT_GE(ElapsedMs(), 40);
}

TEST_F(PacketReaderTest, ReturnsABufferedPacketWithoutReadingAgain) {
    line_.Push("data1\r\ndata2\r\npart");
    EXPECT_EQ(reader_->ReadPacket(), "data1");
    line_.Push("ial\r\n");
    EXPECT_EQ(reader_->ReadPacket(), "data2");
    // The first read emptied the line and left data2 and "part" in the reader. The five characters
    // are "ial" and CR LF, pushed since and still unread.
    EXPECT_EQ(line_.InBufferCount(), 5) << "the second packet came from the buffer";
    EXPECT_EQ(reader_->ReadPacket(), "partial");
}

TEST_F(PacketReaderTest, OtherTerminatorAndTheEmptyOneRefused) {
    reader_->SetTerminationString("\x04");
    line_.Push("hello\x04");
    EXPECT_EQ(reader_->ReadPacket(), "hello");
    // The refused empty text must leave the earlier terminator in force, which the next line
    // checks.
    EXPECT_THROW(reader_->SetTerminationString(""), classlib::ArgumentException);
    EXPECT_EQ(reader_->TerminationString(), "\x04");
}

TEST_F(PacketReaderTest, SilenceTimesOutAndKeepsTheFragment) {
    reader_->SetTimeout(100);
    line_.Push("half");
    try {
        reader_->ReadPacket();
        ADD_FAILURE() << "no time-out";
    } catch (const TimeoutException& e) {
        EXPECT_EQ(e.Message(), "A timeout has occurred.");
        EXPECT_EQ(e.HResult(), TimeoutException::kResultCode);
    }
    // The time-out comes only after more than 100 ms of silence, with under 10 ms of overshoot
    // allowed.
    EXPECT_GT(ElapsedMs(), 100);
    EXPECT_LT(ElapsedMs(), 110);

    // The fragment from the failed read joins this text, so a caller may simply read again after a
    // time-out.
    line_.Push(" done\r\n");
    EXPECT_EQ(reader_->ReadPacket(), "half done");
}

TEST_F(PacketReaderTest, TextThatKeepsComingIsNeverTimedOut) {
    reader_->SetTimeout(100);
    std::deque<std::string> pieces(20, "x");
    pieces.push_back("\r\n");
    Trickle(pieces, 50);
    EXPECT_EQ(reader_->ReadPacket(), std::string(20, 'x'));
    // Twenty pieces and the terminator make 21 ticks of 50 ms, or 1050 ms. That is far beyond the
    // limit of 100, so the limit measures silence and not the whole read.
    EXPECT_GE(ElapsedMs(), 1050);
}

TEST_F(PacketReaderTest, CancelFromATimerEndsAnUnlimitedWait) {
    // Zero means no limit, so only Cancel can end this read.
    reader_->SetTimeout(0);
    reader_->Cancel();  // before the read: no effect
    events::Timer canceller(200);
    canceller.Elapsed.Connect([&] { reader_->Cancel(); });
    canceller.Start();
    // A cancelled read returns the empty text and does not throw. An empty packet looks the same
    // to the caller.
    EXPECT_EQ(reader_->ReadPacket(), "");
    EXPECT_GE(ElapsedMs(), 200);
    EXPECT_LT(ElapsedMs(), 210);
}

TEST_F(PacketReaderTest, LostCarrierCountsOnlyOnAModem) {
    auto connection = NewSerialPortConnection(line_);
    line_.SetCarrier(false);
    line_.Push("text");
    EXPECT_EQ(connection->Read(), "text") << "serial: carrier not looked at";

    Globals::ConnectionType = 1;
    line_.Push("more\r\n");
    EXPECT_THROW(reader_->ReadPacket(), classlib::InvalidOperationException);
    // All six characters of "more" and CR LF are still on the line, since the carrier is checked
    // before the input is taken.
    EXPECT_EQ(line_.InBufferCount(), 6) << "nothing read";

    line_.SetCarrier(true);
    EXPECT_EQ(reader_->ReadPacket(), "more");
}

TEST(PacketReaderWaitTest, ASilentLineIsAwaitedWithoutSpinning) {
    // Time passes only while the reader rests: a reader that only yields spins and is caught.
    test::SpinGuardClock clock;
    classlib::ScopedClock scoped{clock};
    test::FakeSerialLine line;
    line.SetPortOpen(true);
    auto reader = NewPacketReader(NewSerialPortConnection(line));
    reader->SetTimeout(100);
    EXPECT_THROW(reader->ReadPacket(), TimeoutException);
}

TEST_F(PacketReaderTest, WritesGoToTheLine) {
    NewSerialPortConnection(line_)->WriteText("ATZ\r");
    EXPECT_EQ(line_.Written(), "ATZ\r");
}

TEST(PacketReaderWithoutConnectionTest, FailsAtTheFirstRead) {
    // The constructor accepts a null connection; the error is raised only when a read needs it.
    PacketReader reader(nullptr);
    EXPECT_THROW(reader.ReadPacket(), classlib::RuntimeError);
}

}  // namespace
}  // namespace qv
