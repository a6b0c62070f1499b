// SPDX-License-Identifier: MIT
// The library's calls against the shell's own steps: the same bytes in
// every layout of the caller's memory, the errors as values, seeds kept
// apart between threads, and cancelling.
#include <gtest/gtest.h>
#include <rasterfx/rasterfx.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/step.h"
#include "core/picture.h"
#include "core/run.h"

namespace {

using rasterfx::ChannelOrder;
using rasterfx::ErrorCode;
using rasterfx::RowOrder;

// Fills a picture with bytes that depend only on the size and the seed: std::mt19937's sequence is
// fixed by the standard, and the low 8 bits of each number are kept. The order of the loops is
// part of the result.
rfx::Picture Noise(int w, int h, unsigned seed) {
  std::mt19937 gen(seed);
  rfx::Picture picture(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) picture.pixels.At(x, r)[c] = static_cast<std::uint8_t>(gen());
  return picture;
}

// A picture in the caller's memory, laid out as asked; pad bytes end each row.
struct Buffer {
  // Owns the memory that view points into.
  std::vector<std::uint8_t> bytes;
  // Points into bytes of the Buffer it was made for. Moving a Buffer keeps it valid, as the
  // vector's storage moves along, but a copied Buffer still has a view of the original's bytes.
  rasterfx::MutableImageView view;
};

// Lays the picture out in the caller's form. The tests use it both to make inputs and to turn the
// expected picture into bytes, so a result can be compared with one ==.
Buffer ToBuffer(const rfx::Picture& picture, ChannelOrder channels, RowOrder rows, int pad = 0) {
  const int w = picture.Width(), h = picture.Height();
  Buffer buffer;
  const std::size_t stride = 3 * static_cast<std::size_t>(w) + pad;
  // Pad bytes keep the value 0xAB, so comparing whole buffers also shows whether a run wrote past
  // the end of a row.
  buffer.bytes.assign(stride * h, 0xAB);
  buffer.view = {buffer.bytes.data(), w, h, stride, channels, rows};
  for (int y = 0; y < h; ++y) {
    // y counts from the top; the picture's rows from the bottom.
    const int r = h - 1 - y;
    // For 23 rows the top row, y = 0, is the picture's row 22: it goes to the first row of memory
    // when top-down and to the last when bottom-up.
    std::uint8_t* row = buffer.bytes.data() + (rows == RowOrder::TopDown ? y : r) * stride;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* bgr = picture.pixels.At(x, r);
      // The picture holds blue first, so RGB takes the three bytes in reverse: c = 0 reads byte 2,
      // the red one.
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = channels == ChannelOrder::BGR ? bgr[c] : bgr[2 - c];
    }
  }
  return buffer;
}

rfx::RunSettings Seeded(std::uint32_t seed, std::uint32_t generator = 1) {
  rfx::RunSettings settings;
  settings.seed = seed;
  settings.generator = generator;
  return settings;
}

// The step through the shell: what the library is to give.
rfx::Picture ShellStep(const rfx::Picture& picture, const char* label, int slider,
                       std::uint32_t seed, rfx::PackedColor color = 0,
                       const rfx::Picture* second = nullptr) {
  // Searched by label in the shell's own catalogue, apart from the library's lookup, so the two
  // are checked against each other.
  const rfx::EffectRow* row = rfx::FindEffectByLabel(label);
  EXPECT_NE(row, nullptr) << label;
  // A new context for each call, so the random sequence starts from the seed at each step and
  // doesn't run on from the step before.
  rfx::RunContext run(Seeded(seed));
  rfx::Picture result;
  rfx::ApplyStep({row, slider, color, second}, picture, result, run);
  return result;
}

// One way of holding the picture in memory. With inPlace set, the input's view is also the output,
// so the run reads and writes the same rows.
struct Layout {
  ChannelOrder channels;
  RowOrder rows;
  int pad;
  bool inPlace;
};

// Between them these cover each channel order with each row order. Rows of the 37 pixel picture
// take 111 bytes, so padding of 5 and 1 gives strides of 116 and 112. The top-down layouts use a
// separate output and the bottom-up ones run in place.
constexpr Layout kLayouts[] = {
    {ChannelOrder::RGB, RowOrder::TopDown, 0, false},
    {ChannelOrder::BGR, RowOrder::TopDown, 5, false},
    {ChannelOrder::RGB, RowOrder::BottomUp, 1, true},
    {ChannelOrder::BGR, RowOrder::BottomUp, 0, true},
};

// An effect run against the shell; value stays empty for effects without a parameter, since giving
// them one is an error in the library.
struct Case {
  const char* label;
  std::optional<int> value;
  std::uint32_t seed;
  bool colored = false, blended = false;
};

// Found by googletest through the type's namespace, so it must stay in the same one as Case;
// without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label << "=" << (c.value ? std::to_string(*c.value) : "-") << " seed " << c.seed;
}

class ApiCase : public testing::TestWithParam<Case> {};

TEST_P(ApiCase, GivesTheShellsBytesInEveryLayout) {
  const Case& c = GetParam();
  const rfx::Picture picture = Noise(37, 23, 1);
  // Narrower and taller than the first picture, so the blends are run with a second picture of
  // another size.
  const rfx::Picture second = Noise(20, 30, 2);
  // The same three numbers as the Color given to the library below; the two must be changed
  // together.
  const rfx::PackedColor color = c.colored ? rfx::PackColor(200, 40, 90) : 0;
  // The shell's step takes a plain slider number, so 0 stands in for an effect without a
  // parameter, where the library is given no value at all.
  const rfx::Picture expected = ShellStep(picture, c.label, c.value.value_or(0), c.seed, color,
                                          c.blended ? &second : nullptr);
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(testing::Message() << "channels " << static_cast<int>(layout.channels) << " rows "
                                    << static_cast<int>(layout.rows) << " pad " << layout.pad
                                    << " in place " << layout.inPlace);
    Buffer in = ToBuffer(picture, layout.channels, layout.rows, layout.pad);
    // The second picture in the other channel order, tightly packed.
    const ChannelOrder other =
        layout.channels == ChannelOrder::RGB ? ChannelOrder::BGR : ChannelOrder::RGB;
    // Must outlive the Apply call, as step.second only refers to its memory. Its channel order is
    // the opposite of the main picture's, so the library has to read each picture by its own view.
    const Buffer blend = ToBuffer(second, other, RowOrder::TopDown);
    // When running in place this is only a copy of in, whose view still points at in's bytes;
    // target and the final comparison therefore use in directly.
    Buffer out = layout.inPlace
                     ? in
                     : ToBuffer(rfx::Picture(37, 23), layout.channels, layout.rows, layout.pad);
    rasterfx::Step step(c.label, c.value);
    if (c.colored) step.color = rasterfx::Color{200, 40, 90};
    if (c.blended) step.second = blend.view;
    rasterfx::Options options;
    options.seed = c.seed;
    // In place, the result replaces the input, which is why in is built anew for each layout.
    const rasterfx::MutableImageView target = layout.inPlace ? in.view : out.view;
    const rasterfx::Status status = rasterfx::Apply(in.view, target, step, options);
    ASSERT_TRUE(status) << status.reason;
    const Buffer want = ToBuffer(expected, layout.channels, layout.rows, layout.pad);
    // Compares the pad bytes too: they must still be 0xAB after the run.
    EXPECT_EQ(layout.inPlace ? in.bytes : out.bytes, want.bytes);
  }
}

// The last two members are colored and blended, so { ..., true } asks for a colour and { ...,
// false, true } for a second picture. Noise appears with two seeds, and "twirl" in small letters
// relies on both lookups ignoring case.
INSTANTIATE_TEST_SUITE_P(Effects, ApiCase,
                         testing::Values(Case{"Invertion Adjust", 100, 0},
                                         Case{"Flip Horizontal", {}, 0}, Case{"twirl", 400, 0},
                                         Case{"Noise", 300, 7}, Case{"Noise", 300, 8},
                                         Case{"Diffuse", {}, 123}, Case{"RainDrops", 60, 5},
                                         Case{"Replace Color", 80, 0, true},
                                         Case{"Note Paper", 100, 9, true},
                                         Case{"AlphaBlend", 128, 0, false, true},
                                         Case{"Glass Blend Mode", 30, 0, false, true}));

// Several steps: each on the result of the one before, every step seeded.
TEST(Api, StepsRunInOrderAsTheCommandLineRunsThem) {
  const rfx::Picture picture = Noise(40, 30, 3);
  // Each call makes a new context with seed 11, so the third step starts from that seed again
  // whatever Noise drew.
  rfx::Picture expected = ShellStep(picture, "Noise", 400, 11);
  expected = ShellStep(expected, "Flip Vertical", 0, 11);
  expected = ShellStep(expected, "Tile Effect", 100, 11);
  Buffer buffer = ToBuffer(picture, ChannelOrder::RGB, RowOrder::TopDown);
  // The three ways of naming a step: by label, by id alone and by id with a value. Ids 78 and 71
  // are the Flip Vertical and Tile Effect used above.
  const std::vector<rasterfx::Step> steps{{"Noise", 400}, rasterfx::Step(78), {71, 100}};
  rasterfx::Options options;
  options.seed = 11;
  // The expected bytes come from the shell's context with no thread count set; two threads must
  // not change them.
  options.threads = 2;
  ASSERT_TRUE(rasterfx::Apply(buffer.view, buffer.view, steps, options));
  EXPECT_EQ(buffer.bytes, ToBuffer(expected, ChannelOrder::RGB, RowOrder::TopDown).bytes);
}

// A value as the window shows it is the step at its slider position.
TEST(Api, ValuesAsShownAreTheirPositions) {
  const rfx::Picture picture = Noise(20, 10, 5);
  // Built in a lambda so that the buffer can be const afterwards; it returns a value, so the check
  // inside is EXPECT and not ASSERT.
  const Buffer expected = [&] {
    Buffer buffer = ToBuffer(picture, ChannelOrder::RGB, RowOrder::TopDown);
    const std::vector<rasterfx::Step> steps{{"Brightness", 235}, {"Contrast", 50}};
    EXPECT_TRUE(rasterfx::Apply(buffer.view, buffer.view, steps));
    return buffer;
  }();
  Buffer buffer = ToBuffer(picture, ChannelOrder::RGB, RowOrder::TopDown);
  // Both steps begin without a position, and id 5 is Contrast. What they are to do comes only from
  // shown.
  std::vector<rasterfx::Step> steps{rasterfx::Step("Brightness"), rasterfx::Step(5)};
  // Shown as -20, Brightness is at position 235; shown as 0.5, Contrast is at position 50. These
  // are the positions used for the expected bytes.
  steps[0].shown = -20;
  steps[1].shown = 0.5;
  ASSERT_TRUE(rasterfx::Apply(buffer.view, buffer.view, steps));
  EXPECT_EQ(buffer.bytes, expected.bytes);
  // Lies between the positions 50 and 51, so the run is refused. The message counts steps from 1,
  // which makes steps[1] "step 2".
  steps[1].shown = 0.505;
  const rasterfx::Status status = rasterfx::Apply(buffer.view, buffer.view, steps);
  EXPECT_EQ(status.code, ErrorCode::BadValue);
  EXPECT_NE(status.reason.find("step 2 (Contrast): 'Contrast' shows 0.50 (position 50) or 0.51"),
            std::string::npos)
      << status.reason;
}

TEST(Api, NoStepsConvertsTheLayout) {
  // With 3 bytes of padding the strides are 6, 9, 12 and 30, so the narrowest rows have as many
  // pad bytes as pixel bytes.
  for (const int width : {1, 2, 3, 9}) {
    const rfx::Picture picture = Noise(width, 4, 4);
    const Buffer rgb = ToBuffer(picture, ChannelOrder::RGB, RowOrder::TopDown, 3);
    Buffer bgr = ToBuffer(rfx::Picture(width, 4), ChannelOrder::BGR, RowOrder::BottomUp);
    // An empty list of steps is a valid run: the picture is copied, here from RGB top-down with
    // padding to packed BGR bottom-up.
    ASSERT_TRUE(rasterfx::Apply(rgb.view, bgr.view, std::span<const rasterfx::Step>()));
    EXPECT_EQ(bgr.bytes, ToBuffer(picture, ChannelOrder::BGR, RowOrder::BottomUp).bytes);
    Buffer back = ToBuffer(rfx::Picture(width, 4), ChannelOrder::RGB, RowOrder::TopDown, 3);
    ASSERT_TRUE(rasterfx::Apply(bgr.view, back.view, std::span<const rasterfx::Step>()));
    // There and back gives the first buffer again, pad bytes included, since both were filled with
    // 0xAB and neither run touched them.
    EXPECT_EQ(back.bytes, rgb.bytes);
  }
}

TEST(Api, ErrorsAreValuesWithReasons) {
  std::vector<std::uint8_t> pixels(3 * 8 * 6, 50);
  // A valid 8 x 6 picture with a stride of 3 * 8 = 24. It serves as both input and output, and the
  // cases each spoil a copy of it or the step.
  const rasterfx::MutableImageView good{pixels.data(), 8, 6, 24};
  struct Bad {
    rasterfx::ImageView in;
    rasterfx::MutableImageView out;
    rasterfx::Step step;
    int threads;
    ErrorCode code;
    const char* reason;
  };
  // A second picture is given but has no data, which is BadImage; giving none at all is
  // MissingSecond.
  rasterfx::Step blendWithNull("AlphaBlend", 3);
  blendWithNull.second = rasterfx::ImageView{};
  // Takes the view by value, so changing it leaves good as it was, and works for ImageView and
  // MutableImageView alike.
  auto with = [&](auto view, auto change) {
    change(view);
    return view;
  };
  // Each case has the code and a part of the message. Twirl is tried just outside both ends of
  // 0..510, the stride one byte short of 24. Flip Both refuses even the value 0, since having a
  // value is what counts. The 20'000 wide view keeps its stride of 24, so the size must be checked
  // before the stride for "too large" to be the answer.
  const Bad cases[] = {
      {good, good, {"No Such Effect"}, 0, ErrorCode::UnknownEffect, "unknown effect 'No Such"},
      {good, good, rasterfx::Step(3), 0, ErrorCode::UnknownEffect, "unknown effect 3"},
      {good, good, {"Twirl", 511}, 0, ErrorCode::BadValue, "value must be 0..510, not 511"},
      {good, good, {"Twirl", -1}, 0, ErrorCode::BadValue, "must be 0..510, not -1"},
      {good, good, {"Twirl"}, 0, ErrorCode::BadValue, "(Twirl): needs a value 0..510"},
      {good, good, {"Flip Both", 0}, 0, ErrorCode::BadValue, "takes no value"},
      {good, good, {"AlphaBlend", 3}, 0, ErrorCode::MissingSecond, "needs a second picture"},
      {good, good, blendWithNull, 0, ErrorCode::BadImage, "second picture: no data"},
      {good, good, {"Ascii Effect"}, 0, ErrorCode::TextEffect, "gives text, not a picture"},
      {with(rasterfx::ImageView(good), [](auto& v) { v.data = nullptr; }),
       good,
       {"Flip Both"},
       0,
       ErrorCode::BadImage,
       "input picture: no data"},
      {good,
       with(good, [](auto& v) { v.data = nullptr; }),
       {"Flip Both"},
       0,
       ErrorCode::BadImage,
       "output picture: no data"},
      {with(rasterfx::ImageView(good), [](auto& v) { v.stride = 23; }),
       good,
       {"Flip Both"},
       0,
       ErrorCode::BadImage,
       "row stride 23 is less than the 24 bytes of a row"},
      {with(rasterfx::ImageView(good), [](auto& v) { v.width = 0; }),
       good,
       {"Flip Both"},
       0,
       ErrorCode::BadImage,
       "at least 1"},
      {with(rasterfx::ImageView(good), [](auto& v) { v.width = v.height = 20'000; }),
       good,
       {"Flip Both"},
       0,
       ErrorCode::BadImage,
       "too large"},
      {good,
       with(good, [](auto& v) { v.height = 5; }),
       {"Flip Both"},
       0,
       ErrorCode::SizeMismatch,
       "output picture is 8 x 5, input picture 8 x 6"},
      {good, good, {"Flip Both"}, -1, ErrorCode::BadOptions, "threads"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.reason);
    rasterfx::Options options;
    // Zero leaves the choice of threads to the library and is accepted; only the last case, with
    // -1, is meant to fail here.
    options.threads = bad.threads;
    // 20000 x 20000 is past it; what memory holds may not be.
    options.limitPixels = 100'000'000;
    const rasterfx::Status status = rasterfx::Apply(bad.in, bad.out, bad.step, options);
    EXPECT_EQ(status.code, bad.code);
    EXPECT_NE(status.reason.find(bad.reason), std::string::npos) << status.reason;
    // A refused run must not write: pixels is the output memory of these cases and still holds 50
    // throughout.
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(pixels.size(), 50));
  }
}

// Runs on two threads at once, each with its own seed, give the bytes each
// gives alone.
TEST(Api, TwoThreadsWithTwoSeedsGiveTheirSerialBytes) {
  const rfx::Picture picture = Noise(300, 200, 5);
  const std::vector<rasterfx::Step> steps{{"Noise", 350}, {"Tile Effect", 90}, {"Diffuse"}};
  // Makes a fresh buffer at each call and only reads picture and steps, so it can be called from
  // both threads at once without a lock.
  auto run = [&](std::uint32_t seed) {
    Buffer buffer = ToBuffer(picture, ChannelOrder::RGB, RowOrder::TopDown);
    rasterfx::Options options;
    options.seed = seed;
    options.threads = 2;
    EXPECT_TRUE(rasterfx::Apply(buffer.view, buffer.view, steps, options));
    return buffer.bytes;
  };
  const std::vector<std::uint8_t> alone[2] = {run(1), run(2)};
  // The two seeds must give different pictures, or a mix-up between the threads couldn't be seen.
  ASSERT_NE(alone[0], alone[1]);
  std::vector<std::uint8_t> together[2][4];
  {
    // Each thread writes only its own row of together. The jthreads join when the block ends, so
    // the results are read only after both are done.
    std::jthread a([&] {
      for (auto& bytes : together[0]) bytes = run(1);
    });
    std::jthread b([&] {
      for (auto& bytes : together[1]) bytes = run(2);
    });
  }
  // All four results of a thread must match, since a seed leaking from the other thread may
  // disturb only some of the overlapping runs.
  for (int t = 0; t < 2; ++t)
    for (const auto& bytes : together[t]) EXPECT_EQ(bytes, alone[t]);
}

// Runs without a seed each draw their own, however quickly they follow
// each other: every random effect gives a picture of its own each time,
// "Frost Glass", which only continues the generator's sequence, included.
TEST(Api, UnseededRunsAreFresh) {
  const rfx::Picture picture = Noise(48, 32, 11);
  const Buffer in = ToBuffer(picture, ChannelOrder::RGB, RowOrder::TopDown);
  constexpr int kRuns = 1000;
  int random = 0;
  for (const rasterfx::Effect& effect : rasterfx::Effects()) {
    // Effects that draw no random numbers would give the same picture each time and fail the count
    // below.
    if (!effect.takesRandom) continue;
    SCOPED_TRACE(effect.label);
    ++random;
    rasterfx::Step step(effect.id);
    // Tiles jittered further than their size mostly leave the picture.
    if (effect.HasParameter()) step.value = effect.label == "Tile Effect" ? 8 : effect.maxValue;
    // Set for all of them; an effect that takes no colour still accepts the step.
    step.color = rasterfx::Color{250, 20, 90};
    // A set keeps equal pictures once, so its size reaches kRuns only if no two runs gave the same
    // bytes.
    std::set<std::vector<std::uint8_t>> seen;
    for (int i = 0; i < kRuns; ++i) {
      Buffer out = ToBuffer(rfx::Picture(48, 32), ChannelOrder::RGB, RowOrder::TopDown);
      ASSERT_TRUE(rasterfx::Apply(in.view, out.view, step));
      // The bytes are moved out rather than copied, so out must not be used after this; the next
      // round makes a new one.
      seen.insert(std::move(out.bytes));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRuns));
    // With a seed nothing changed: the shell's bytes for that seed.
    rasterfx::Options seeded;
    seeded.seed = 1;
    Buffer out = ToBuffer(rfx::Picture(48, 32), ChannelOrder::RGB, RowOrder::TopDown);
    ASSERT_TRUE(rasterfx::Apply(in.view, out.view, step, seeded));
    // The shell gets the same position, or 0 where there is none, and the same colour as the step
    // above.
    EXPECT_EQ(out.bytes, ToBuffer(ShellStep(picture, effect.label.c_str(), step.value.value_or(0),
                                            1, rfx::PackColor(250, 20, 90)),
                                  ChannelOrder::RGB, RowOrder::TopDown)
                             .bytes);
  }
  // Pins the number of effects marked as random, so the loop can't pass by skipping them; a new
  // random effect means changing it.
  EXPECT_EQ(random, 7);
}

TEST(Api, ScratchLimitIsSettable) {
  // The limit isn't tied to a run or an object, so the old value is kept and put back for the
  // tests that follow in this process.
  const std::size_t before = rasterfx::ScratchLimit();
  EXPECT_GT(before, 0u);
  rasterfx::SetScratchLimit(12345);
  EXPECT_EQ(rasterfx::ScratchLimit(), 12345u);
  rasterfx::SetScratchLimit(before);
}

void CancelOnProgress(void* user, const rasterfx::Progress& progress) {
  EXPECT_EQ(progress.steps, 2u);
  EXPECT_LE(progress.done, progress.total);
  static_cast<std::atomic<bool>*>(user)->store(true);
}

TEST(Api, CancelledRunsLeaveTheOutputAlone) {
  const rfx::Picture picture = Noise(256, 256, 6);
  const Buffer in = ToBuffer(picture, ChannelOrder::BGR, RowOrder::BottomUp);
  const std::vector<rasterfx::Step> steps{{"Twirl", 400}, {"Flip Horizontal"}};
  // In the first round the flag is already set and no callback is installed; in the second it is
  // clear until the first progress report sets it.
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "set before the run" : "set by the progress callback");
    Buffer out = ToBuffer(rfx::Picture(256, 256), ChannelOrder::BGR, RowOrder::BottomUp);
    const std::vector<std::uint8_t> untouched = out.bytes;
    // The options hold only its address, so it has to live until Apply returns.
    std::atomic<bool> cancel{before};
    rasterfx::Options options;
    options.cancel = &cancel;
    if (!before) {
      options.progress = CancelOnProgress;
      options.progressUser = &cancel;
    }
    const rasterfx::Status status = rasterfx::Apply(in.view, out.view, steps, options);
    EXPECT_EQ(status.code, ErrorCode::Cancelled);
    EXPECT_EQ(status.reason, "cancelled");
    // Holds also when the run had begun: pixels already worked out must not reach the caller's
    // memory.
    EXPECT_EQ(out.bytes, untouched);
  }
}

// A call from a progress callback, on the thread of a run under way, works
// on pictures of its own.
struct Inner {
  Buffer buffer;
  // A plain int, as the run that uses it has a single thread.
  int calls = 0;
};

// The inner Apply gets no options and therefore no callback, so it can't call itself without end.
// It flips its own small picture in place, and its result must not reach the outer run.
void FlipFromProgress(void* user, const rasterfx::Progress&) {
  auto* inner = static_cast<Inner*>(user);
  ++inner->calls;
  EXPECT_TRUE(rasterfx::Apply(inner->buffer.view, inner->buffer.view, rasterfx::Step("Flip Both")));
}

TEST(Api, CallsFromProgressCallbacksKeepToTheirOwnPictures) {
  const rfx::Picture picture = Noise(300, 200, 8);
  // Made without any inner call, so a nested run that disturbed the outer one's working pictures
  // would show as a difference.
  const rfx::Picture expected = ShellStep(picture, "Twirl", 100, 0);
  Buffer buffer = ToBuffer(picture, ChannelOrder::RGB, RowOrder::TopDown);
  // The Buffer is built straight into inner, so its view still points at its own bytes.
  Inner inner{ToBuffer(Noise(7, 5, 9), ChannelOrder::RGB, RowOrder::TopDown)};
  rasterfx::Options options;
  // Keeps the outer run to one thread.
  options.threads = 1;
  options.progress = FlipFromProgress;
  options.progressUser = &inner;
  ASSERT_TRUE(rasterfx::Apply(buffer.view, buffer.view, rasterfx::Step("Twirl", 100), options));
  EXPECT_EQ(buffer.bytes, ToBuffer(expected, ChannelOrder::RGB, RowOrder::TopDown).bytes);
  // Without this the test would pass even if no progress were reported and no inner run took
  // place.
  EXPECT_GT(inner.calls, 0);
}

TEST(Api, AsciiGivesTheShellsText) {
  const rfx::Picture picture = Noise(64, 40, 7);
  rfx::RunContext run;
  const std::string expected = rfx::ApplyAscii(picture, run).text;
  // Two empty texts would be equal, so the shell's must contain something before the comparison
  // means anything.
  ASSERT_FALSE(expected.empty());
  // The 2 pad bytes make the stride 194 for 64 pixels; the text must not depend on them.
  const Buffer buffer = ToBuffer(picture, ChannelOrder::RGB, RowOrder::TopDown, 2);
  const rasterfx::Text text = rasterfx::Ascii(buffer.view);
  ASSERT_TRUE(text.status) << text.status.reason;
  EXPECT_EQ(text.text, expected);
  // A view with no data is reported through the status, as it is for Apply.
  EXPECT_EQ(rasterfx::Ascii(rasterfx::ImageView{}).status.code, ErrorCode::BadImage);
}

TEST(Api, CatalogueNamesEveryRow) {
  const auto effects = rasterfx::Effects();
  // ASSERT, as the loop uses one index for both lists and would run past the end of the shorter.
  ASSERT_EQ(effects.size(), rfx::EffectCatalogue().size());
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const rfx::EffectRow& row = rfx::EffectCatalogue()[i];
    EXPECT_EQ(effects[i].label, row.label);
    // Compares addresses, not contents: a lookup by id must return the entry of the list itself,
    // not a copy.
    EXPECT_EQ(rasterfx::FindEffect(row.id), &effects[i]);
    EXPECT_EQ(effects[i].maxValue, row.sliderMax);
  }
  const rasterfx::Effect* twirl = rasterfx::FindEffect("TWIRL");
  ASSERT_NE(twirl, nullptr);
  EXPECT_EQ(twirl->id, 38);
  EXPECT_EQ(twirl->menu, "Distortion");
  EXPECT_EQ(twirl->parameter, "amount");
  // The labels are text as shown at the slider's ends; the positions themselves run from 0 to 510.
  EXPECT_EQ(twirl->lowLabel, "-255");
  EXPECT_EQ(twirl->highLabel, "255");
  const rasterfx::Effect* paper = rasterfx::FindEffect("Note Paper");
  ASSERT_NE(paper, nullptr);
  EXPECT_TRUE(paper->takesColor && paper->takesRandom && !paper->takesSecond);
  EXPECT_TRUE(rasterfx::FindEffect("AlphaBlend")->takesSecond);
  EXPECT_TRUE(rasterfx::FindEffect("Ascii Effect")->givesText);
  EXPECT_FALSE(rasterfx::FindEffect("Flip Both")->HasParameter());
  // Ids have gaps: no effect has 3, and a lookup that finds nothing gives null.
  EXPECT_EQ(rasterfx::FindEffect(3), nullptr);
  // The macro comes from the header this test was compiled with and Version() from the library it
  // runs with, so headers and library of different versions fail here.
  EXPECT_STREQ(rasterfx::Version(), RASTERFX_VERSION_STRING);
}

}  // namespace
