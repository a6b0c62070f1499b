// SPDX-License-Identifier: MIT
#include "app/catalogue.h"

#include <gtest/gtest.h>

#include "app/shell.h"
#include "test_util.h"

namespace rfx {
namespace {

TEST(Catalogue, HasEveryItemInIdOrder) {
  const auto rows = EffectCatalogue();
  ASSERT_EQ(rows.size(), 76u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, static_cast<int>(i) + 4);
  const int noSlider[] = {9, 14, 18, 21, 28, 32, 35, 36, 42, 43, 44, 66, 70, 77, 78, 79};
  for (const EffectRow& row : rows) {
    const bool listed =
        std::find(std::begin(noSlider), std::end(noSlider), row.id) != std::end(noSlider);
    EXPECT_EQ(row.HasSlider(), !listed) << row.label;
    EXPECT_EQ(row.valueLabel == nullptr, listed) << row.label;
  }
  EXPECT_STREQ(FindEffect(52)->label, "Emboss / Engrave");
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
  for (auto [id, menu, max] : cases) {
    EXPECT_STREQ(FindEffect(id)->menu, menu) << id;
    EXPECT_EQ(FindEffect(id)->sliderMax, max) << id;
  }
}

TEST(Catalogue, ValueLabelTexts) {
  const std::tuple<int, int, const char*> cases[] = {
      {4, 255, "0"},     {4, 0, "-255"},     {5, 50, "0.50"},     {6, 100, "1.00"},
      {20, 25, "2"},     {20, 35, "4"},      {20, 5, "0"},        {20, 15, "2"},
      {20, 95, "10"},    {22, 0, "0.01"},    {22, 255, "382.51"}, {52, 0, "-3.00"},
      {46, 0, "-25.50"}, {39, 100, "10.00"}, {16, 255, "2.04"},   {68, 4, "4"},
      {47, 99, "9"},     {27, 0, "-127"},    {26, 55, "5.50"}};
  for (auto [id, s, text] : cases) EXPECT_EQ(FindEffect(id)->valueLabel(s), text) << id << " " << s;
}

TEST(Catalogue, NearestRoundsHalvesToEven) {
  EXPECT_EQ(Nearest(25 * 0.1), 2);
  EXPECT_EQ(Nearest(35 * 0.1), 4);
  EXPECT_EQ(Nearest(5 * 0.1), 0);
  EXPECT_EQ(Nearest(15 * 0.1), 2);
  EXPECT_EQ(Complement(PackColor(255, 0, 0)), PackColor(0, 255, 255));
}

TEST(Shell, SelectEffectConfiguresSliderAndButton) {
  Shell shell;
  EXPECT_TRUE(shell.slider.enabled);
  EXPECT_TRUE(shell.applyEnabled);
  shell.ChooseMenuItem(4);  // Brightness
  EXPECT_EQ(shell.slider.maximum, 510);
  EXPECT_EQ(shell.slider.position, 50);
  EXPECT_TRUE(shell.slider.enabled);
  EXPECT_FALSE(shell.applyEnabled);
  shell.SetSliderPosition(200);
  shell.ChooseMenuItem(58);  // Blend Modes limits the position
  EXPECT_EQ(shell.slider.position, 24);
  shell.ChooseMenuItem(18);  // Blur: no slider
  EXPECT_FALSE(shell.slider.enabled);
  EXPECT_TRUE(shell.applyEnabled);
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
  shell.SetSliderPosition(255 + 100);
  shell.RunCurrentEffect();
  shell.RunCurrentEffect();  // again from the original, not stacked
  EXPECT_EQ(shell.valueLabel, "100");
  EXPECT_EQ(test::PixelAt(*shell.resultImage, 0, 0), (test::Bgr{110, 120, 130}));
  EXPECT_EQ(shell.timeLabel.rfind("Time: ", 0), 0u);
  EXPECT_EQ(shell.timeLabel.substr(shell.timeLabel.size() - 6), " ms   ");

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
  shell.RunCurrentEffect();
  EXPECT_FALSE(shell.resultImage);
  EXPECT_EQ(shell.timeLabel.rfind("Time: ", 0), 0u);
}

}  // namespace
}  // namespace rfx
