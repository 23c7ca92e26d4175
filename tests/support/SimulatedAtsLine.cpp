/*
 * Shares one FakeSerialLine among several simulated clocks: Written passes each write of the host
 * to the units in turn and pushes their answers back at once, adding the short replies and the
 * noise that a test asked for.
 */
#include "tests/support/SimulatedAtsLine.h"

#include "tests/support/FakeSerialLine.h"

namespace qv::test {

SimulatedAtsLine::SimulatedAtsLine(FakeSerialLine& line) : line_(line) {
    line_.OnWrite([this](const std::string& bytes) { Written(bytes); });
    noise_.Elapsed.Connect([this] { line_.Push("~"); });
}

// The line's handler holds this object, so it is taken off before the object goes.
SimulatedAtsLine::~SimulatedAtsLine() { line_.OnWrite(nullptr); }

SimulatedAtsClock& SimulatedAtsLine::Add(int32_t unit, SimulatedAtsClock::Options options) {
    options.unit = unit;
    units_.push_back(std::make_unique<SimulatedAtsClock>(std::move(options)));
    return *units_.back();
}

// Units are added in order: unit n is the n-th.
SimulatedAtsClock& SimulatedAtsLine::Unit(int32_t unit) { return *units_.at(static_cast<size_t>(unit - 1)); }

int SimulatedAtsLine::DataPolls(int32_t unit) { return Unit(unit).DataPolls(); }

void SimulatedAtsLine::Written(const std::string& bytes) {
    // Any word of the host ends a babble.
    noise_.Stop();
    for (size_t i = 0; i < units_.size(); ++i) {
        const int32_t unit = static_cast<int32_t>(i + 1);
        const bool dataPoll = bytes.size() == 5 && bytes[0] == 0x05 && bytes[2] == 32 + unit && bytes[3] == 'P';
        if (dataPoll && shortReply_.count(unit)) {
            // Stops after the unit byte; the clock itself does not see this poll, so neither its
            // count nor its queue moves.
            line_.Push(std::string("\x01!") + static_cast<char>(32 + unit));
            continue;
        }
        const std::string answer = units_[i]->Receive(bytes);
        if (!answer.empty()) line_.Push(answer);
        if (dataPoll && babblers_.count(unit)) noise_.Start();
    }
}

}  // namespace qv::test
