// The TC clock library: punch lines parsed through a packet stream, and a
// whole download from the simulated clock on a pseudo-terminal, the clock
// sending at the wire speed of 57600 8N1 (the pseudo-terminal itself has no
// speed). x_wire_time is the download's time over the wire time of every
// character sent both ways.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "BenchRuns.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/VbDate.h"
#include "platform/serial/SerialPort.h"
#include "tclink/PacketStream.h"
#include "tclink/TCPunch.h"
#include "tclink/TcLinkConstructors.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SimulatedTcClock.h"

namespace {

// Punch lines, handed over 4 KB per Receive and again from the start.
class PunchLines : public tclink::ITCConnection {
  public:
    PunchLines() {
        for (int i = 0; i < 1000; ++i)
            text_ += classlib::CompositeFormat("(1,{0},{1:yyMMdd},{1:HHmmss},{2})\r\n", 1000 + i,
                                               classlib::DateTimeSerial(2024, 3, 4, 7, i, 0), i % 2);
    }
    void Connect() override {}
    void Disconnect() override {}
    bool IsConnected() override { return true; }
    void Send(const std::string&) override {}
    std::string Receive() override {
        if (at_ >= text_.size()) at_ = 0;
        std::string piece = text_.substr(at_, 4096);
        at_ += piece.size();
        return piece;
    }

  private:
    std::string text_;
    size_t at_ = 0;
};

void BM_TCPunchParseThroughPacketStream(benchmark::State& state) {
    tclink::PacketStream stream(std::make_shared<PunchLines>());
    for (auto _ : state) {
        tclink::TCPunch punch;
        punch.Parse(stream.ReadPacket());
        benchmark::DoNotOptimize(punch.TimeStamp());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TCPunchParseThroughPacketStream);

// The library's link over a serial port, as the main window gives it.
class SerialLink : public tclink::ITCConnection {
  public:
    explicit SerialLink(serial::ISerialPort& port) : port_(port) {}
    void Connect() override { port_.SetPortOpen(true); }
    void Disconnect() override { port_.SetPortOpen(false); }
    bool IsConnected() override { return port_.PortOpen(); }
    void Send(const std::string& data) override { port_.Output(data); }
    std::string Receive() override { return port_.Input(); }

  private:
    serial::ISerialPort& port_;
};

void BM_DownloadOnPseudoTerminal(benchmark::State& state) {
    const int punches = static_cast<int>(state.range(0));
    double ratio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qv::test::PseudoTerminal pty;
        qv::test::SimulatedTcClock clock;
        clock.AddPunches(punches);
        serial::SerialPort port(pty.Resolver());
        port.SetCommPort(2);
        port.SetSettings("57600,n,8,1");
        clock.ServeOnThread(pty, true);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        auto list = tclink::TcLinkConstructors::Shared().NewTcLinkManager(std::make_shared<SerialLink>(port))
                        ->GetAllNewPunches();
        const auto elapsed = std::chrono::steady_clock::now() - start;

        state.PauseTiming();
        clock.StopServing();
        if (static_cast<int>(list.size()) != punches) state.SkipWithError("punches missing");
        const auto wire = qv::test::SimulatedTcClock::kCharacterTime * (clock.BytesIn() + clock.BytesOut());
        ratio = std::chrono::duration<double>(elapsed).count() / std::chrono::duration<double>(wire).count();
        state.ResumeTiming();
    }
    state.counters["x_wire_time"] = ratio;
    state.SetItemsProcessed(state.iterations() * punches);
}
BENCHMARK(BM_DownloadOnPseudoTerminal)
    ->Arg(qv::bench::Sized(2000, 100))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(qv::bench::Runs<>);

}  // namespace
