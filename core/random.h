// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The C-runtime style generator the effects are defined with: 15-bit values
// from a linear congruential state that starts at 1. The platform's own rand
// gives other numbers and must not be used. The state belongs to the run in
// force on the calling thread (core/run.h): srand in one run leaves every
// other run alone.
namespace rfx::crt {

inline constexpr int RAND_MAX_VALUE = 0x7FFF;

// One sequence of the generator, for work that draws on several threads: a
// band of rows starts from the state the whole run would have reached there.
class Sequence {
 public:
  explicit constexpr Sequence(std::uint32_t state) : state_(state) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  // Moves the state on by n draws in O(log n): n steps of s -> a s + c are
  // one step of s -> A s + C, with A and C composed by squaring.
  void Skip(std::uint64_t n) {
    std::uint32_t a = 214013u, c = 2531011u;
    std::uint32_t totalA = 1, totalC = 0;
    while (n) {
      if (n & 1) {
        totalA *= a;
        totalC = totalC * a + c;
      }
      c = c * a + c;
      a *= a;
      n >>= 1;
    }
    state_ = state_ * totalA + totalC;
  }
  std::uint32_t State() const { return state_; }

 private:
  std::uint32_t state_;
};

// The seed of a run that was given none (rasterfx-cli, the library and the
// Python module run it as if given this one): a new one on every call,
// never the same twice in a process, and different in every process.
std::uint32_t FreshSeed();

void srand(std::uint32_t seed);
int rand();

// The shared generator's state, for routines that hand out its sequence to
// bands and set where it ends.
std::uint32_t State();
void SetState(std::uint32_t state);

}  // namespace rfx::crt
