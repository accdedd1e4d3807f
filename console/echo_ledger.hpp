#pragma once

#include <cstddef>

namespace console {

// How a byte arrived at the terminal: echoed as it came, or not.
enum class Shown { shown, unshown };

// Which of the bytes queued at the terminal were shown when they arrived.
// The terminal echoes a byte as it arrives, and only while echo is on: a
// line typed or pasted together with a key arrives while the key read has
// echo off, and the number read that later takes it must show it, as the
// original console did. The ledger covers the head of the queue; a byte
// beyond what it knows arrived while the terminal was echoing.
class EchoLedger {
  public:
    // The queue now holds `queued` bytes; those beyond the ones already
    // known arrived shown (before a key read) or unshown (during one).
    constexpr void arrived(std::size_t queued, Shown how)
    {
        const std::size_t known = total();
        if (queued < known) {
            // Someone else read the terminal: start again from what is there.
            count_ = 0;
            append(queued, Shown::shown);
        } else {
            append(queued - known, how);
        }
    }

    // Takes the byte at the head of the queue and says how it arrived.
    constexpr Shown take_byte()
    {
        if (count_ == 0)
            return Shown::shown;
        const Shown how = runs_[0].how;
        if (--runs_[0].length == 0) {
            for (std::size_t n = 1; n < count_; ++n)
                runs_[n - 1] = runs_[n];
            --count_;
        }
        return how;
    }

  private:
    struct Run {
        std::size_t length;
        Shown how;
    };

    constexpr std::size_t total() const
    {
        std::size_t sum = 0;
        for (std::size_t n = 0; n < count_; ++n)
            sum += runs_[n].length;
        return sum;
    }

    constexpr void append(std::size_t length, Shown how)
    {
        if (length == 0)
            return;
        if (count_ > 0 && runs_[count_ - 1].how == how) {
            runs_[count_ - 1].length += length;
        } else if (count_ < max_runs) {
            runs_[count_++] = Run{length, how};
        } else {
            // Out of room: count it as shown; a byte is never shown twice.
            runs_[count_ - 1] = Run{runs_[count_ - 1].length + length, Shown::shown};
        }
    }

    static constexpr std::size_t max_runs = 8;
    Run runs_[max_runs] = {};
    std::size_t count_ = 0;
};

} // namespace console
