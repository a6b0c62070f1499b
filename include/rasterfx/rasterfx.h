// SPDX-License-Identifier: MIT
// rasterfx as a library: the effect catalogue, and the effects applied to
// pictures in the caller's memory.
//
//   #include <rasterfx/rasterfx.h>
//
//   std::vector<std::uint8_t> pixels(3 * w * h);  // RGB, top row first
//   rasterfx::MutableImageView view{pixels.data(), w, h, 3u * w};
//   rasterfx::Options options;
//   options.seed = 42;
//   const std::vector<rasterfx::Step> steps{{"Twirl", 90}, {"Flip Horizontal"}};
//   const rasterfx::Status status = rasterfx::Apply(view, view, steps, options);
//   if (!status) std::fprintf(stderr, "%s\n", status.reason.c_str());
//
// Nothing here exits, throws or writes to the standard streams: every
// failure is a Status with a reason. The structs are plain data; callbacks
// are plain function pointers with a user pointer, so that no std::function
// crosses the library's boundary. The library is built with the same C++
// standard library as its callers (libstdc++ on Debian).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rasterfx/version.h"

#if defined(__GNUC__)
#define RASTERFX_API __attribute__((visibility("default")))
#else
#define RASTERFX_API
#endif

namespace rasterfx {

// The version of the library linked in, as "MAJOR.MINOR" (the headers'
// own is RASTERFX_VERSION_STRING).
RASTERFX_API const char* Version();

// ---- The catalogue ---------------------------------------------------------

// One effect. An effect with a parameter takes a value 0..maxValue (the
// position of its slider in the window); the value labels are what the
// window shows at both ends.
struct Effect {
  int id = 0;                // stable number, 4..79
  std::string menu;          // "Blur Effects", "Image", ...
  std::string label;         // "Twirl", "Flip Horizontal", ...
  std::string parameter;     // "angle", "radius", ...; empty without a parameter
  int maxValue = 0;          // 0 without a parameter
  std::string lowLabel;      // the value label at 0; empty without a parameter
  std::string highLabel;     // the value label at maxValue
  bool takesColor = false;   // uses Step::color
  bool takesSecond = false;  // blends the picture with Step::second
  bool takesRandom = false;  // draws random numbers: repeats only with Options::seed
  bool givesText = false;    // text art: run it with Ascii, not Apply

  bool HasParameter() const { return maxValue > 0; }
};

// Every effect, in menu order. The span stays valid for the life of the
// program.
RASTERFX_API std::span<const Effect> Effects();
// The effect of an id, or null.
RASTERFX_API const Effect* FindEffect(int id);
// The effect of a label, in any case ("twirl"), or null.
RASTERFX_API const Effect* FindEffect(std::string_view label);

// ---- Pictures in the caller's memory ---------------------------------------

enum class ChannelOrder { RGB, BGR };
enum class RowOrder { TopDown, BottomUp };

// A picture of 8-bit pixels that the caller owns, three channels a pixel.
// stride is the distance in bytes from one row to the next in memory: at
// least width pixels, any larger value (padding) is allowed. pixelStride is
// the distance from one pixel to the next: 3 (0 says the same) for packed
// pixels, 4 for RGBA, BGRA or RGBX pixels, any value from 3 up; the bytes of
// a pixel past its three channels (an alpha) are never read or written.
// With RowOrder::TopDown the row at data is the top row of the picture; with
// BottomUp it is the bottom row.
struct ImageView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  ChannelOrder channels = ChannelOrder::RGB;
  RowOrder rows = RowOrder::TopDown;
  std::size_t pixelStride = 0;
};

// The same for a picture the library writes.
struct MutableImageView {
  std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  ChannelOrder channels = ChannelOrder::RGB;
  RowOrder rows = RowOrder::TopDown;
  std::size_t pixelStride = 0;

  operator ImageView() const { return {data, width, height, stride, channels, rows, pixelStride}; }
};

// ---- Steps and runs --------------------------------------------------------

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
};

// One effect at one value. The effect is named by id, or by label when id
// is 0.
struct Step {
  int id = 0;
  std::string label;
  // The parameter's value 0..maxValue (the slider position); it or shown
  // must be given exactly when the effect has a parameter.
  std::optional<int> value;
  // Instead of value: the value the window's label shows ("Brightness" -20,
  // "Contrast" 0.5), which stands for the lowest position that shows it; a
  // value no position shows is ErrorCode::BadValue naming the nearest two.
  std::optional<double> shown;
  // For the effects that take a colour; black when none is given.
  std::optional<Color> color;
  // For the blend effects: the picture blended in (read only; it may be the
  // input or the output picture itself). One of another size than the input
  // is scaled to the input's size first, averaging areas, as the window
  // scales its pictures.
  std::optional<ImageView> second;

  Step() = default;
  explicit Step(int effectId) : id(effectId) {}
  Step(int effectId, int v) : id(effectId), value(v) {}
  Step(std::string_view effectLabel, std::optional<int> v = std::nullopt)
      : label(effectLabel), value(v) {}
  Step(const char* effectLabel, std::optional<int> v = std::nullopt)
      : label(effectLabel), value(v) {}
};

// How far a run has come: rows done out of rows of the pass under way, in
// step `step` (0-based) of `steps`.
struct Progress {
  std::size_t step = 0;
  std::size_t steps = 0;
  std::int64_t done = 0;
  std::int64_t total = 0;
};

// Called from whichever thread of the run finishes a band of rows, never
// from two threads at once, at most about every 50 ms.
using ProgressCallback = void (*)(void* user, const Progress& progress);

// The largest picture any call takes, in pixels (2 GiB of picture).
inline constexpr std::int64_t kMostPixels = 536870911;

struct Options {
  // At most this many threads (oneTBB); 0: every core. The bytes of the
  // result are the same for every count.
  int threads = 0;
  // With a seed every effect that draws random numbers repeats, and the
  // result equals `rasterfx-cli apply --seed` with the same steps. Without
  // one each call draws a seed of its own from the system's entropy: no two
  // calls of a process give the same random picture.
  std::optional<std::uint32_t> seed;
  ProgressCallback progress = nullptr;
  void* progressUser = nullptr;
  // Set from any thread to stop the run; it is seen between bands of rows.
  // A stopped run returns ErrorCode::Cancelled and leaves the output as it
  // was.
  const std::atomic<bool>* cancel = nullptr;
  // The largest picture taken, in pixels (input, output and second
  // pictures alike); 0: what this machine's memory holds for a run, six
  // bytes a pixel. Never more than kMostPixels.
  std::int64_t limitPixels = 0;
};

// ---- Results ---------------------------------------------------------------

enum class ErrorCode {
  Ok = 0,
  UnknownEffect,  // no effect of that id or label
  BadValue,       // a value out of range, missing, or given to an effect without one
  MissingSecond,  // a blend step without its second picture
  TextEffect,     // the text-art effect given to Apply
  BadImage,       // null data, a size below 1, too small a stride, too large
  SizeMismatch,   // input and output of different sizes
  BadOptions,     // a negative thread count
  Cancelled,      // Options::cancel was set
  OutOfMemory,
  ReadFailed,   // a file that cannot be read, is no picture, is damaged or too large
  WriteFailed,  // a file that cannot be written
  BadRecipe,    // a recipe's text that is damaged
  BadBatch,     // a batch whose outputs clash, or whose folder cannot be written
};

// What a call came to: ok, or an error with a reason in English naming what
// was wrong ("step 1 (Twirl): value must be 0..510, not 600").
struct [[nodiscard]] Status {
  ErrorCode code = ErrorCode::Ok;
  std::string reason;

  bool ok() const { return code == ErrorCode::Ok; }
  explicit operator bool() const { return ok(); }
};

// Applies the steps in order to `in`, each to the result of the one before,
// and writes the last result to `out`, which has in's size and may be the
// same memory (or any layout of it). Nothing is written to `out` unless the
// whole run succeeds. No steps: `out` becomes a copy of `in`. The working
// memory of a call (two pictures of in's size, 3 bytes a pixel each) is kept
// for the calls that come next, on any thread (see SetScratchLimit). A call
// keeps all its work, on every thread it uses, to Options::threads.
RASTERFX_API Status Apply(const ImageView& in, const MutableImageView& out,
                          std::span<const Step> steps, const Options& options = {});
RASTERFX_API Status Apply(const ImageView& in, const MutableImageView& out, const Step& step,
                          const Options& options = {});

// Copies a picture into one of its size, any layout into any other (the
// bytes of a pixel past its three channels untouched): how a library's
// picture (Image::View) goes into the caller's memory.
RASTERFX_API Status Copy(const ImageView& from, const MutableImageView& to,
                         const Options& options = {});

// Applies the same steps to each picture of in, into the same picture of
// out, as Apply does to one; the pictures run side by side, each a run of
// its own. With a seed each starts from it; without, each draws its own.
// Nothing is written to a picture of out unless the whole run succeeds.
RASTERFX_API Status ApplyEach(std::span<const ImageView> in, std::span<const MutableImageView> out,
                              std::span<const Step> steps, const Options& options = {});

// A step as the command line spells it: "Twirl" (an effect without a
// value), "Twirl=300" (the slider position), "Brightness@-20" (the value
// the window's label shows); the effect by its label in any case or by id
// ("52=300"). A step that is not so spelt is UnknownEffect or BadValue
// with the reason.
struct [[nodiscard]] ParsedStep {
  Status status;
  Step step;
};
RASTERFX_API ParsedStep ParseStep(std::string_view text);

// The slider position whose label shows `shown` ("Brightness" -20), the
// lowest that shows it; BadValue naming the nearest two when none does.
struct [[nodiscard]] ShownPosition {
  Status status;
  int position = 0;
};
RASTERFX_API ShownPosition PositionShowing(const Effect& effect, double shown);

// The working memory that calls are done with is kept, for the whole
// process, for the calls that come next (a loop over pictures of one size
// then pays for its memory once), up to a cap: ScratchLimit() bytes, an
// eighth of the machine's memory unless the environment variable
// RASTERFX_SCRATCH_LIMIT (bytes, or with K, M or G) or SetScratchLimit says
// otherwise. What is kept is freed once no call has used it for 2 seconds;
// SetScratchLimit(0) keeps nothing.
RASTERFX_API std::size_t ScratchLimit();
RASTERFX_API void SetScratchLimit(std::size_t bytes);

// The text art of the picture ("Ascii Effect"): lines ended by CR LF.
struct [[nodiscard]] Text {
  Status status;
  std::string text;
};
RASTERFX_API Text Ascii(const ImageView& image, const Options& options = {});

}  // namespace rasterfx
