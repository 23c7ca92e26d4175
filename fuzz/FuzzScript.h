#pragma once
// The far end of a whole exchange, spoken from a fuzz input: the peer's
// answers in turn, one a request (or call) of the code under test. The first
// byte holds the options; the rest is the answers, separated by FF and any
// byte but FF (FF FF stands for one FF inside an answer). Once the answers
// are used up the peer falls silent, or with kEndless starts over with the
// first, so that a loop which only ends when the peer stops shows as a
// time-out of the fuzzer and a buffer that keeps growing as its memory limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::fuzz {

class FuzzScript {
  public:
    static constexpr uint8_t kEndless = 0x01;

    FuzzScript(const uint8_t* data, size_t size) {
        if (size == 0) return;
        options_ = data[0];
        std::string answer;
        for (size_t i = 1; i < size; ++i) {
            if (data[i] != 0xFF) {
                answer += static_cast<char>(data[i]);
            } else if (i + 1 < size && data[i + 1] == 0xFF) {
                answer += '\xFF';
                ++i;
            } else {
                answers_.push_back(std::move(answer));
                answer.clear();
                ++i;  // the byte after FF only marks the end
            }
        }
        answers_.push_back(std::move(answer));
    }

    bool Endless() const { return (options_ & kEndless) != 0; }
    // The options byte's other bits, for the target to pick variants by.
    uint8_t Options() const { return options_; }

    // The next answer; empty once silent.
    std::string Next() {
        if (next_ >= answers_.size()) {
            if (!Endless() || answers_.empty()) return {};
            next_ = 0;
        }
        return answers_[next_++];
    }

  private:
    uint8_t options_ = 0;
    std::vector<std::string> answers_;
    size_t next_ = 0;
};

}  // namespace qv::fuzz
