// SPDX-License-Identifier: MIT
// Small pictures and the helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/picture.h"
#include "core/random.h"
#include "core/run.h"

namespace rfx {

// For routines called directly: a run in force while it lives whose tick
// count is pinned, and whose generator goes on from the one in force
// before it and hands its state back at the end, so that a test sees the
// generator as one thread's.
class PinnedTick {
 public:
  explicit PinnedTick(std::uint32_t tick, RunSettings settings = {})
      : run_(WithSeed(tick, std::move(settings))) {
    const std::uint32_t state = crt::State();
    scope_.emplace(run_);
    run_.Generator() = crt::Sequence(state);
  }
  ~PinnedTick() {
    const std::uint32_t state = crt::State();
    scope_.reset();
    crt::SetState(state);
  }
  PinnedTick(const PinnedTick&) = delete;
  PinnedTick& operator=(const PinnedTick&) = delete;
  RunContext& run() { return run_; }

 private:
  static RunSettings WithSeed(std::uint32_t tick, RunSettings settings) {
    settings.seed = tick;
    return settings;
  }
  RunContext run_;
  std::optional<RunScope> scope_;
};

// Pins the tick count of the routines this thread calls directly (none:
// the clock again).
inline void FixTickCount(std::optional<std::uint32_t> tick) {
  static thread_local std::unique_ptr<PinnedTick> pinned;
  pinned.reset();
  if (tick) pinned = std::make_unique<PinnedTick>(*tick);
}

}  // namespace rfx

namespace rfx::test {

// Runs check on 1, 2 and 3 threads, with one band per row.
inline void OnThreadCounts(const std::function<void()>& check) {
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    RunSettings settings;
    settings.threads = threads;
    settings.minPixelsPerBand = 1;
    RunContext run(std::move(settings));
    const RunScope scope(run);
    check();
  }
}

// A picture size, for tables of the sizes a test runs on.
struct Size {
  int w, h;
};

struct Bgr {
  int b, g, r;
  bool operator==(const Bgr&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Bgr& p) {
  return out << "(b " << p.b << ", g " << p.g << ", r " << p.r << ")";
}

// A picture given top line first, as it is seen; each pixel (b, g, r).
inline Picture PictureFromLines(std::initializer_list<std::initializer_list<Bgr>> lines) {
  const int h = static_cast<int>(lines.size());
  const int w = h ? static_cast<int>(lines.begin()->size()) : 0;
  Picture picture(w, h);
  int y = 0;
  for (const auto& line : lines) {
    int x = 0;
    for (const Bgr& p : line) {
      std::uint8_t* at = picture.pixels.At(x++, h - 1 - y);
      at[0] = static_cast<std::uint8_t>(p.b);
      at[1] = static_cast<std::uint8_t>(p.g);
      at[2] = static_cast<std::uint8_t>(p.r);
    }
    ++y;
  }
  return picture;
}

inline Picture FlatPicture(int w, int h, Bgr p) {
  Picture picture(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* at = picture.pixels.At(x, r);
      at[0] = static_cast<std::uint8_t>(p.b);
      at[1] = static_cast<std::uint8_t>(p.g);
      at[2] = static_cast<std::uint8_t>(p.r);
    }
  return picture;
}

// One row of every grey level: pixel v holds v in all three channels, so a
// run shows an effect's whole table.
inline Picture GreyRamp() {
  Picture picture(256, 1);
  for (int v = 0; v < 256; ++v)
    std::fill_n(picture.pixels.At(v, 0), 3, static_cast<std::uint8_t>(v));
  return picture;
}

// What level v of a GreyRamp became: the green channel of pixel v.
inline int ValueAt(const Picture& picture, int v) { return picture.pixels.At(v, 0)[1]; }

inline Picture RandomPicture(int w, int h, unsigned seed) {
  std::mt19937 gen(seed);
  Picture picture(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < 3 * w; ++x) picture.pixels.Row(r)[x] = static_cast<std::uint8_t>(gen());
  return picture;
}

// Keeps the tick count fixed while it lives, however the test ends.
struct FixedTick {
  explicit FixedTick(std::uint32_t tick) { FixTickCount(tick); }
  ~FixedTick() { FixTickCount(std::nullopt); }
};

// An effect routine with its parameters bound: it draws the source onto the
// target and stores its line count.
using Effect = std::function<Result(const DrawingContext&, const DrawingContext&, int*)>;

// Pixel (x, r) of a picture, r counted from the bottom as the buffer holds it.
inline std::uint8_t* Px(Picture& picture, int x, int r) { return picture.pixels.At(x, r); }
inline const std::uint8_t* Px(const Picture& picture, int x, int r) {
  return picture.pixels.At(x, r);
}

// Sets the pixel at p to a colour packed as WorkingColor is (red in the low byte).
inline void SetColor(std::uint8_t* p, PackedColor color) {
  p[0] = static_cast<std::uint8_t>(BlueOf(color));
  p[1] = static_cast<std::uint8_t>(GreenOf(color));
  p[2] = static_cast<std::uint8_t>(RedOf(color));
}

// Mix, Brightness, Clamp and Clamp255 are the references' own forms of core
// helpers, kept apart from core so that a fault there shows up here too.

// Mixes a toward b with the weight w of 0..255: a at 0, b at 255, and between
// them (b w + (255 - w) a) >> 8, a division by 256 rather than 255.
inline int Mix(int a, int b, int w) {
  if (w == 0) return a;
  if (w == 255) return b;
  return (b * w + (255 - w) * a) >> 8;
}

// The brightness of a pixel: (B + G + R) / 3.
inline int Brightness(const std::uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

// v clamped into lo..hi, and into the byte range 0..255.
inline int Clamp(long long v, int lo, int hi) {
  return static_cast<int>(v < lo ? lo : (v > hi ? hi : v));
}
inline int Clamp255(long long v) { return Clamp(v, 0, 255); }

// Values far outside any slider's range.
inline constexpr int kExtremes[] = {INT_MIN, -1000, -1, 256, 1000, INT_MAX};

// Slider positions 0..max in steps of step (max itself always among them),
// then kExtremes.
inline std::vector<int> Positions(int max, int step = 1) {
  std::vector<int> values;
  for (int v = 0; v <= max; v += step) values.push_back(v);
  if (max % step != 0) values.push_back(max);
  values.insert(values.end(), std::begin(kExtremes), std::end(kExtremes));
  return values;
}

// Pixel (x, y) with y counted from the top line.
inline Bgr PixelAt(const Picture& picture, int x, int y) {
  const std::uint8_t* at = picture.pixels.At(x, picture.Height() - 1 - y);
  return {at[0], at[1], at[2]};
}

// Pixel (x, r) with r counted from the bottom row, as the buffer holds it.
inline Bgr PixelAtRow(const Picture& picture, int x, int r) {
  const std::uint8_t* at = picture.pixels.At(x, r);
  return {at[0], at[1], at[2]};
}

inline void SetGrey(Picture& picture, int x, int r, int level) {
  std::fill_n(picture.pixels.At(x, r), 3, static_cast<std::uint8_t>(level));
}

// Every pixel names its own position: blue x, green row (from the bottom),
// red the high bits of both. Geometric effects then show where each result
// pixel came from (OriginOf).
inline Picture CoordinatePicture(int w, int h) {
  Picture picture(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.pixels.At(x, r);
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(r);
      p[2] = static_cast<std::uint8_t>((x >> 8) | ((r >> 8) << 4));
    }
  return picture;
}

// The position (x, row from the bottom) whose colour pixel (x, r) carries.
inline std::pair<int, int> OriginOf(const Picture& picture, int x, int r) {
  const std::uint8_t* p = picture.pixels.At(x, r);
  return {p[0] | ((p[2] & 15) << 8), p[1] | ((p[2] >> 4) << 8)};
}

// A result pixel (x, row from the bottom) and the source pixel it should show.
struct Sample {
  int x, r;
  std::pair<int, int> from;
};

// Checks, on a result made from a CoordinatePicture, that each sample's pixel
// came from where the sample says.
inline void ExpectOrigins(const Picture& result, std::initializer_list<Sample> samples,
                          const char* name) {
  for (const Sample& s : samples)
    EXPECT_EQ(OriginOf(result, s.x, s.r), s.from) << name << " at " << s.x << "," << s.r;
}

// Where two pictures first differ, for a failure message; empty when they
// are the same.
inline std::string FirstDifference(const Picture& expected, const Picture& actual) {
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height())
    return "size differs";
  for (int r = 0; r < expected.Height(); ++r)
    for (int x = 0; x < expected.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        if (expected.pixels.At(x, r)[c] != actual.pixels.At(x, r)[c])
          return "pixel (" + std::to_string(x) + ", row " + std::to_string(r) + ") byte " +
                 std::to_string(c) + ": expected " + std::to_string(expected.pixels.At(x, r)[c]) +
                 ", got " + std::to_string(actual.pixels.At(x, r)[c]);
  return "";
}

// Runs an effect the way the shell does: the target starts as a copy of the
// source. Call as Run(source, [](auto& t, auto& s, int* lines) { ... }).
template <class Effect>
Picture Run(const Picture& source, Effect&& effect, Result* result = nullptr,
            int* lines = nullptr) {
  Picture target = source;
  int scratch = -1;
  DrawingContext targetContext(&target);
  DrawingContext sourceContext(&source);
  const Result r = effect(targetContext, sourceContext, lines ? lines : &scratch);
  if (result) *result = r;
  return target;
}

// The frame every effect follows: on a readable source it reports the
// picture's height; with no source picture it fails, reports 0 lines and
// leaves the target as it was.
template <class Effect>
void ExpectFrameContract(const char* name, Effect&& effect) {
  Picture target = FlatPicture(3, 5, {1, 2, 3});
  const Picture source = RandomPicture(3, 5, 45);
  DrawingContext targetContext(&target), sourceContext(&source), none;
  int lines = -1;
  EXPECT_EQ(effect(targetContext, sourceContext, &lines), S_OK) << name;
  EXPECT_EQ(lines, 5) << name;
  const Picture before = target;
  EXPECT_EQ(effect(targetContext, none, &lines), E_FAIL) << name;
  EXPECT_EQ(lines, 0) << name;
  EXPECT_EQ(target, before) << name;
}

}  // namespace rfx::test
