// SPDX-License-Identifier: MIT
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <functional>

#include "catalogue/step.h"
#include "core/scale.h"
#include "effects/blur/blur.h"
#include "effects/color/color.h"
#include "effects/distortion/distortion.h"
#include "effects/edges/edges.h"
#include "effects/other/other.h"
#include "effects/tones/tones.h"
#include "test_util.h"
#include "window/shell.h"

namespace rfx {
namespace {

// Pins down the effect catalogue and the window shell that runs it. The first tests check the rows
// themselves: ids, slider ranges, value labels and the way back from a label to a position. The
// middle ones compare a row's run with a direct call of its routine. The last ones drive a Shell
// as a user would, choosing a menu item, moving the slider and running, and then read its public
// fields. File access goes through replaceable callbacks, so no real file is opened.
TEST(Catalogue, HasEveryItemInIdOrder) {
  const auto rows = EffectCatalogue();
  ASSERT_EQ(rows.size(), 76u);
  // Ids run without gaps from 4 to 79, so index i holds id i + 4; adding or moving a row shifts
  // the ids that other tests write out.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, static_cast<int>(i) + 4);
  // Rows without a slider must also have no value label function and no slider name; the three
  // checks below tie these together for each row.
  const int noSlider[] = {9, 14, 18, 21, 28, 32, 35, 36, 42, 43, 44, 66, 70, 77, 78, 79};
  for (const EffectRow& row : rows) {
    const bool listed =
        std::find(std::begin(noSlider), std::end(noSlider), row.id) != std::end(noSlider);
    EXPECT_EQ(row.HasSlider(), !listed) << row.label;
    EXPECT_EQ(row.valueLabel == nullptr, listed) << row.label;
    EXPECT_EQ(row.sliderName == nullptr, listed) << row.label;
    // Holds in both directions: a row is of the Blend kind exactly when it takes a second picture.
    EXPECT_EQ(row.kind == RunKind::Blend, (row.takes & kTakesSecondPicture) != 0) << row.label;
  }
  EXPECT_STREQ(FindEffect(52)->label, "Emboss / Engrave");
  // Label lookup ignores case but needs the whole label, so "Oil" finds nothing although "oil
  // paint" does.
  EXPECT_EQ(FindEffectByLabel("oil paint")->id, 74);
  EXPECT_EQ(FindEffectByLabel("EMBOSS / ENGRAVE")->id, 52);
  EXPECT_EQ(FindEffectByLabel("Oil"), nullptr);
  EXPECT_EQ(FindEffect(3), nullptr);
}

TEST(Catalogue, SliderMaximaAndMenus) {
  const std::tuple<int, const char*, int> cases[] = {{4, "Color Adjustment", 510},
                                                     {16, "Color Adjustment", 255},
                                                     {20, "Blur", 100},
                                                     {23, "Blur", 10},
                                                     {33, "Distortion", 60},
                                                     {46, "Distortion", 510},
                                                     {50, "Waves", 100},
                                                     {52, "Borders", 60},
                                                     {58, "Blend Modes", 24},
                                                     {62, "Metallic Effects", 255},
                                                     {68, "Other Effects", 10},
                                                     {79, "Image", kNoSlider}};
  // Only one or two rows per menu are sampled; row 79 has no slider and reports kNoSlider as its
  // maximum.
  for (auto [id, menu, max] : cases) {
    EXPECT_STREQ(FindEffect(id)->menu, menu) << id;
    EXPECT_EQ(FindEffect(id)->sliderMax, max) << id;
  }
}

// What each effect takes besides the picture: the rows that read the working
// colour, the blend picture, or draw from the random generator.
TEST(Catalogue, WhatEachEffectTakes) {
  const std::pair<unsigned, std::vector<int>> cases[] = {
      {kTakesColor, {29, 51, 54, 56, 65, 67}},
      {kTakesSecondPicture, {57, 58, 59}},
      {kTakesRandom, {32, 34, 56, 67, 71, 75, 76}},
  };
  // The ids are collected in catalogue order, so the expected lists must stay ascending. A row may
  // appear under several bits, as 56 and 67 do for colour and random.
  for (const auto& [bit, ids] : cases) {
    std::vector<int> got;
    for (const EffectRow& row : EffectCatalogue())
      if (row.takes & bit) got.push_back(row.id);
    EXPECT_EQ(got, ids) << TakesNames(bit)[0];
  }
  EXPECT_EQ(TakesNames(kTakesColor | kTakesRandom),
            (std::vector<std::string_view>{"color", "random"}));
  EXPECT_STREQ(FindEffect(4)->sliderName, "offset");
}

TEST(Catalogue, ValueLabelTexts) {
  // Worked values: row 4 shows s - 255; row 22 shows s * 1.5 + 0.01, hence 382.51 at 255; row 20
  // rounds a tenth of s with halves to even, so 25 shows 2 and 35 shows 4.
  const std::tuple<int, int, const char*> cases[] = {
      {4, 255, "0"},     {4, 0, "-255"},     {5, 50, "0.50"},     {6, 100, "1.00"},
      {20, 25, "2"},     {20, 35, "4"},      {20, 5, "0"},        {20, 15, "2"},
      {20, 95, "10"},    {22, 0, "0.01"},    {22, 255, "382.51"}, {52, 0, "-3.00"},
      {46, 0, "-25.50"}, {39, 100, "10.00"}, {16, 255, "2.04"},   {68, 4, "4"},
      {47, 99, "9"},     {27, 0, "-127"},    {26, 55, "5.50"}};
  for (auto [id, s, text] : cases) EXPECT_EQ(FindEffect(id)->valueLabel(s), text) << id << " " << s;
}

// Every value a label shows leads back to the lowest position showing it,
// also written as a user would ("0.5" for "0.50", "+3"); a value between two
// positions or beyond the ends names what is shown there.
TEST(Catalogue, PositionShowingEveryLabel) {
  for (const EffectRow& row : EffectCatalogue()) {
    if (!row.HasSlider()) continue;
    for (int s = 0; s <= row.sliderMax; ++s) {
      const std::string label = row.valueLabel(s);
      const ShownPosition found = PositionShowing(row, label);
      ASSERT_TRUE(found.position) << row.label << " " << label << ": " << found.why;
      EXPECT_EQ(row.valueLabel(*found.position), label) << row.label << " " << s;
      // Several positions can share a label: More Blur shows "2" from 15 to 25, and all of these
      // lead back to 15. For such an s the position before it must show the same label. An exact
      // match ends the test early, so position 0 does not ask for label -1.
      EXPECT_TRUE(*found.position == s || row.valueLabel(s - 1) == label) << row.label << " " << s;
    }
  }
  // One typed value with the position it should find, or a fragment of the refusal text. An empty
  // fragment matches whatever the reason says.
  struct Case {
    const char* label;
    const char* value;
    int position;  // -1: refused
    const char* why;
  } cases[] = {
      {"Brightness", "-20", 235, ""},
      {"Brightness", "+20", 275, ""},
      {"Contrast", "0.5", 50, ""},
      {"Contrast", "5e-1", 50, ""},
      {"Cilindrical", "-25.5", 0, ""},
      {"Emboss / Engrave", "-1.5", 15, ""},
      {"Waves", "3", 30, ""},
      {"More Blur", "2", 15, ""},
      {"Motion Blur", "0.01", 0, ""},
      {"Contrast", "0.505", -1,
       "'Contrast' shows 0.50 (position 50) or 0.51 (position 51), not 0.505"},
      {"Brightness", "300", -1, "'Brightness' shows -255..255, not 300"},
      {"Brightness", "0x10", -1, "'Brightness' shows numbers -255..255, not '0x10'"},
      {"Brightness", "nan", -1, "not 'nan'"},
      {"Brightness", "", -1, "not ''"},
  };
  // Brightness shows s - 255, so "-20" gives 235. More Blur "2" gives 15, the lowest position
  // whose tenth rounds to 2, as 14 * 0.1 rounds to 1.
  for (const Case& c : cases) {
    const ShownPosition found = PositionShowing(*FindEffectByLabel(c.label), std::string(c.value));
    EXPECT_EQ(found.position.value_or(-1), c.position) << c.label << " " << c.value;
    EXPECT_NE(found.why.find(c.why), std::string::npos) << found.why;
  }
}

// A second picture of another size blends as that picture scaled to the
// first one's size by area.
TEST(Step, SecondPictureOfAnotherSizeIsScaledToThePictures) {
  const Picture picture = test::RandomPicture(40, 30, 1);
  // One size is wider but lower than the picture, one smaller both ways, and one equal, where
  // scaling has nothing to change.
  for (const auto& [w, h] : {std::pair{97, 13}, std::pair{7, 5}, std::pair{40, 30}}) {
    const Picture second = test::RandomPicture(w, h, 2);
    const Picture scaled = ScaleArea(second, 40, 30);
    for (const char* label : {"AlphaBlend", "Blend Modes", "Glass Blend Mode"}) {
      Picture direct, byHand;
      // Each run gets a context of its own, so nothing left over from the first can affect the
      // second.
      RunContext run1, run2;
      ApplyStep({FindEffectByLabel(label), 9, 0, &second}, picture, direct, run1);
      ApplyStep({FindEffectByLabel(label), 9, 0, &scaled}, picture, byHand, run2);
      EXPECT_TRUE(direct == byHand) << label << " " << w << " x " << h;
      EXPECT_EQ(direct.Width(), 40);
    }
  }
}

TEST(Catalogue, BlendModeNames) {
  // Modes run from 0 to 24, the slider maximum of row 58; numbers outside, here 25 and -1, are
  // named like mode 0.
  const std::pair<int, const char*> cases[] = {
      {0, "Identity"},     {1, "Average"},      {3, "Screen"}, {7, "Inverted difference"},
      {12, "Color dodge"}, {21, "Subtractive"}, {24, "Xor"},   {25, "Identity"},
      {-1, "Identity"}};
  for (auto [mode, name] : cases) EXPECT_STREQ(BlendModeName(mode), name) << mode;
}

// Rows that pass a double show the single-precision product with two
// decimals, at every position.
TEST(Catalogue, DoubleRowsShowTheFloatProduct) {
  // The lambdas capture nothing and so convert to plain function pointers. The f suffixes matter:
  // the label is expected from float arithmetic, even where the routine is given a double, such as
  // 55 * 0.1 for row 26.
  const std::pair<int, float (*)(int)> cases[] = {
      {16, [](int s) { return s * 0.008f; }}, {22, [](int s) { return s * 1.5f + 0.01f; }},
      {26, [](int s) { return s * 0.1f; }},   {37, [](int s) { return s * 0.1f; }},
      {39, [](int s) { return s * 0.1f; }},   {46, [](int s) { return (s - 255.0f) * 0.1f; }},
  };
  for (const auto& [id, shown] : cases) {
    const EffectRow& row = *FindEffect(id);
    for (int s = 0; s <= row.sliderMax; ++s)
      ASSERT_EQ(row.valueLabel(s), TwoDecimals(shown(s))) << row.label << " at " << s;
  }
}

TEST(Catalogue, NearestRoundsHalvesToEven) {
  // 2.5 is the telling case: halves to even gives 2, where rounding halves up would give 3.
  EXPECT_EQ(Nearest(25 * 0.1), 2);
  EXPECT_EQ(Nearest(35 * 0.1), 4);
  EXPECT_EQ(Nearest(5 * 0.1), 0);
  EXPECT_EQ(Nearest(15 * 0.1), 2);
  EXPECT_EQ(Complement(PackColor(255, 0, 0)), PackColor(0, 255, 255));
}

// A row passes its routine the arguments derived from the slider: the shell's
// result equals a direct call with the values written out.
TEST(Catalogue, ArgumentDerivations) {
  using Direct = std::function<Result(DrawingContext&, DrawingContext&, int*)>;
  const PackedColor red = PackColor(255, 0, 0);
  // A row id, a slider position, and the direct call the shell's run must match pixel for pixel.
  const struct Case {
    int id, s;
    Direct direct;
  } cases[] = {
      {20, 25, [](auto& t, auto& s, int* l) { return FxMoreBlur(t, s, 2, 0, 0, l); }},
      {20, 35, [](auto& t, auto& s, int* l) { return FxMoreBlur(t, s, 4, 0, 0, l); }},
      {6, 100, [](auto& t, auto& s, int* l) { return FxSharpening(t, s, 0.9f, l); }},
      {68, 4, [](auto& t, auto& s, int* l) { return FxSolarize(t, s, 5, l); }},
      {68, 1, [](auto& t, auto& s, int* l) { return FxSolarize(t, s, 0, l); }},
      {39, 100, [](auto& t, auto& s, int* l) { return FxTwirlEx(t, s, -245.0, -125.5, l); }},
      {22, 0, [](auto& t, auto& s, int* l) { return FxMotionBlur(t, s, 0.01, 4, l); }},
      {26, 55, [](auto& t, auto& s, int* l) { return FxUnsharpMask(t, s, 6, 55 * 0.1, l); }},
      {46, 0, [](auto& t, auto& s, int* l) { return FxCilindrical(t, s, -25.5, l); }},
      {16, 125, [](auto& t, auto& s, int* l) { return FxStretchHistogram(t, s, 1, 1.0, l); }},
      {4, 0, [](auto& t, auto& s, int* l) { return FxBrightness(t, s, -255, l); }},
      {8, 191, [](auto& t, auto& s, int* l) { return FxReduceColors(t, s, 64, l); }},
      {29, 55, [=](auto& t, auto& s, int* l) { return FxAmbientLight(t, s, red, 200, l); }},
      {54, 40,
       [=](auto& t, auto& s, int* l) {
         // The shell is given only red; the second colour expected here equals Complement(red).
         return FxDetectBorders(t, s, 40, red, PackColor(0, 255, 255), l);
       }},
  };
  const Picture picture = test::RandomPicture(23, 17, 4);
  for (const Case& c : cases) {
    // A new shell per case keeps the slider position and result of one case out of the next.
    Shell shell;
    shell.originalImage = picture;
    shell.workingColor = red;
    // The item is chosen before the slider is set, because choosing installs the row's maximum and
    // may pull the position down to it.
    shell.ChooseMenuItem(c.id);
    shell.SetSliderPosition(c.s);
    shell.RunCurrentEffect();
    const Picture expected = test::Run(picture, c.direct);
    // FirstDifference describes the first mismatch, so an empty text means the pictures are equal.
    EXPECT_EQ(test::FirstDifference(expected, *shell.resultImage), "") << c.id << " at " << c.s;
  }
}

TEST(Shell, SelectEffectConfiguresSliderAndButton) {
  Shell shell;
  EXPECT_TRUE(shell.slider.enabled);
  EXPECT_TRUE(shell.applyEnabled);
  shell.ChooseMenuItem(4);  // Brightness
  EXPECT_EQ(shell.slider.maximum, 510);
  EXPECT_EQ(shell.slider.position, 50);
  EXPECT_TRUE(shell.slider.enabled);
  // Choosing a row with a slider disables the apply button, while a row without one enables it and
  // disables the slider.
  EXPECT_FALSE(shell.applyEnabled);
  shell.SetSliderPosition(200);
  shell.ChooseMenuItem(58);  // Blend Modes limits the position
  EXPECT_EQ(shell.slider.position, 24);
  shell.ChooseMenuItem(18);  // Blur: no slider
  EXPECT_FALSE(shell.slider.enabled);
  EXPECT_TRUE(shell.applyEnabled);
  // A row without a slider leaves the old maximum in place, here the 24 of Blend Modes.
  EXPECT_EQ(shell.slider.maximum, 24);
}

TEST(Shell, RunWritesLabelsAndStartsFromTheOriginal) {
  Shell shell;
  shell.originalImage = test::FlatPicture(3, 2, {10, 20, 30});
  shell.RunCurrentEffect();  // nothing chosen yet: an unchanged copy, 0 ms
  EXPECT_EQ(shell.resultImage, shell.originalImage);
  EXPECT_EQ(shell.timeLabel, "Time: 0 ms   ");
  EXPECT_EQ(shell.valueLabel, "0");

  shell.ChooseMenuItem(4);
  // Position 355 means an offset of 100, so the label reads "100" and each channel rises by 100.
  shell.SetSliderPosition(255 + 100);
  shell.RunCurrentEffect();
  shell.RunCurrentEffect();  // again from the original, not stacked
  EXPECT_EQ(shell.valueLabel, "100");
  EXPECT_EQ(test::PixelAt(*shell.resultImage, 0, 0), (test::Bgr{110, 120, 130}));
  // The measured time varies, so only the start and the last six characters of the label are
  // compared.
  EXPECT_EQ(shell.timeLabel.rfind("Time: ", 0), 0u);
  EXPECT_EQ(shell.timeLabel.substr(shell.timeLabel.size() - 6), " ms   ");

  // The result becomes the new original, so the same offset now adds up: 110 + 100 = 210.
  shell.CopyResultToOriginal();  // stacking
  shell.RunCurrentEffect();
  EXPECT_EQ(test::PixelAt(*shell.resultImage, 0, 0), (test::Bgr{210, 220, 230}));

  shell.ChooseMenuItem(1);  // "Open...": no row, so an unchanged copy
  shell.RunCurrentEffect();
  EXPECT_EQ(shell.resultImage, shell.originalImage);
  EXPECT_EQ(shell.timeLabel, "Time: 0 ms   ");
}

TEST(Shell, FlipRunsOnTheResultSize) {
  Shell shell;
  shell.originalImage = test::PictureFromLines({{{1, 0, 0}, {2, 0, 0}}, {{3, 0, 0}, {4, 0, 0}}});
  const std::pair<int, std::vector<int>> cases[] = {
      {77, {2, 1, 4, 3}}, {78, {3, 4, 1, 2}}, {79, {4, 3, 2, 1}}};
  // Every run starts from the original, so the flips do not add up: 78 after 77 gives 3 4 1 2, not
  // 4 3 2 1.
  for (const auto& [id, blues] : cases) {
    shell.ChooseMenuItem(id);
    shell.RunCurrentEffect();
    std::vector<int> got;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) got.push_back(test::PixelAt(*shell.resultImage, x, y).b);
    EXPECT_EQ(got, blues) << id;
  }
}

TEST(Shell, NoOriginalGivesNoResult) {
  Shell shell;
  shell.ChooseMenuItem(4);
  // Without a picture the run leaves the result empty but still writes the time label.
  shell.RunCurrentEffect();
  EXPECT_FALSE(shell.resultImage);
  EXPECT_EQ(shell.timeLabel.rfind("Time: ", 0), 0u);
}

TEST(Shell, ApplyColorFieldsCarriesAndWraps) {
  struct Case {
    const char *red, *green, *blue;
    PackedColor color;
  };
  // The fields combine as red + green * 256 + blue * 65536 modulo 2^32, with no clamping to 255.
  // In the last row the number ends in sixteen one bits, which the factor 65536 moves to the top
  // half: 0xFFFF0000.
  const Case cases[] = {
      {"255", "0", "0", 255},
      {"300", "0", "0", 300},  // red 44, green 1
      {"", "", "", 0},
      {"1", "2", "3", 1 + 2 * 256 + 3 * 65536},
      {"0", "0", "256", 1u << 24},
      // Longer than 32 bits: wraps instead of overflowing.
      {"99999999999", "0", "0", 1215752191u},              // 99999999999 mod 2^32
      {"0", "0", "99999999999999999999999", 0xFFFF0000u},  // (n mod 2^32) * 65536 mod 2^32
  };
  for (const Case& c : cases) {
    Shell shell;
    EXPECT_EQ(shell.ApplyColorFields(c.red, c.green, c.blue), c.color) << c.red << "," << c.blue;
    EXPECT_EQ(shell.workingColor, c.color);
  }
}

TEST(Shell, PickerReadsTheResultPicture) {
  Shell shell;
  shell.originalImage = test::PictureFromLines({{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}});
  // With no effect chosen the run copies the original, which gives the picker a result to read.
  shell.RunCurrentEffect();
  EXPECT_FALSE(shell.PickResultColor(1, 0));  // picker off
  shell.TogglePicker();
  EXPECT_EQ(shell.pickerMode, 1);
  EXPECT_TRUE(shell.PickResultColor(1, 0));
  // Pixels are written blue, green, red but PackColor takes red first, so {4, 5, 6} becomes (6, 5,
  // 4).
  EXPECT_EQ(shell.workingColor, PackColor(6, 5, 4));
  EXPECT_TRUE(shell.PickResultColor(0, 1));  // line 1 counted from the top
  EXPECT_EQ(shell.workingColor, PackColor(9, 8, 7));
  // Each point lies just outside one side of the 2 x 2 picture; a refused pick must also leave the
  // working colour alone.
  for (auto [x, y] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}})
    EXPECT_FALSE(shell.PickResultColor(x, y)) << x << "," << y;
  EXPECT_EQ(shell.workingColor, PackColor(9, 8, 7));
  shell.TogglePicker();
  EXPECT_EQ(shell.pickerMode, 0);
}

TEST(Shell, FilesThroughTheRequester) {
  Shell shell;
  std::vector<RequesterKind> asked;
  std::string answer;
  std::vector<std::pair<std::string, Picture>> saved;
  // The callbacks hold references to the locals, so changing answer scripts the next request, and
  // asked and saved record what the shell did. An empty answer stands for a cancelled requester.
  shell.files.askPath = [&](RequesterKind kind) {
    asked.push_back(kind);
    return answer;
  };
  shell.files.load = [](const std::string& path) -> std::optional<Picture> {
    if (path == "good") return test::FlatPicture(2, 2, {1, 2, 3});
    return std::nullopt;
  };
  shell.files.save = [&](const std::string& path, const Picture& picture) {
    saved.emplace_back(path, picture);
    return true;
  };
  shell.originalImage = test::FlatPicture(1, 1, {9, 9, 9});
  shell.resultImage = shell.originalImage;

  shell.ChooseMenuItem(1);  // cancelled
  EXPECT_EQ(shell.originalImage, test::FlatPicture(1, 1, {9, 9, 9}));
  answer = "bad";  // a file that cannot be decoded keeps the picture
  shell.ChooseMenuItem(1);
  EXPECT_EQ(shell.originalImage, test::FlatPicture(1, 1, {9, 9, 9}));
  EXPECT_TRUE(shell.resultImage);  // until the next run
  answer = "good";
  shell.ChooseMenuItem(1);
  EXPECT_EQ(shell.originalImage, test::FlatPicture(2, 2, {1, 2, 3}));
  // Opening a picture also makes its menu id the current effect; 1 has no catalogue row, so a run
  // would only copy.
  EXPECT_EQ(shell.currentEffectId, 1);
  // The result belongs to the picture opened, never to the one before.
  EXPECT_EQ(shell.resultImage, shell.originalImage);

  answer = "out";
  shell.ChooseMenuItem(2);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].first, "out");
  EXPECT_EQ(saved[0].second, test::FlatPicture(2, 2, {1, 2, 3}));
  // With no result, Save must not reach the save callback, so the count stays at 1.
  shell.resultImage.reset();  // nothing to save
  shell.ChooseMenuItem(2);
  EXPECT_EQ(saved.size(), 1u);

  // "Copy Image" copies whatever the result is, none included.
  shell.CopyResultToOriginal();
  EXPECT_FALSE(shell.originalImage);

  // The blend picture is asked for until one loads, then never again.
  shell.originalImage = test::FlatPicture(2, 2, {0, 0, 0});
  // Drops the open and save requests recorded so far, so that only those for the blend picture are
  // counted.
  asked.clear();
  answer = "";
  shell.ChooseMenuItem(57);
  shell.RunCurrentEffect();
  answer = "good";
  shell.RunCurrentEffect();
  shell.RunCurrentEffect();
  // Two requests in all: one cancelled and one that loads. The last run finds the picture loaded
  // and does not ask.
  EXPECT_EQ(asked, std::vector<RequesterKind>(2, RequesterKind::Second));
  EXPECT_EQ(shell.blendImage, test::FlatPicture(2, 2, {1, 2, 3}));
  EXPECT_EQ(shell.blendPath, "good");

  // "Choose Second Picture..." replaces it; a cancel or a bad file keeps it,
  // and the current effect stays either way.
  shell.blendImage = test::FlatPicture(1, 1, {4, 4, 4});
  for (const char* file : {"", "bad"}) {
    answer = file;
    EXPECT_FALSE(shell.ChooseSecondPicture()) << file;
    EXPECT_EQ(shell.blendImage, test::FlatPicture(1, 1, {4, 4, 4}));
  }
  answer = "good";
  EXPECT_TRUE(shell.ChooseSecondPicture());
  EXPECT_EQ(shell.blendImage, test::FlatPicture(2, 2, {1, 2, 3}));
  EXPECT_EQ(shell.currentEffectId, 57);
}

}  // namespace
}  // namespace rfx
