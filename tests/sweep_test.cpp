// SPDX-License-Identifier: MIT
// Every catalogue row at slider 0, 1, half and maximum on tiny pictures: run
// under the sanitizers, this keeps every effect inside its buffers.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "catalogue_params.h"
#include "test_util.h"
#include "window/shell.h"

namespace rfx {
namespace {

class Sweep : public testing::TestWithParam<int> {};

TEST_P(Sweep, EveryPositionOnTinyPictures) {
  const EffectRow* row = FindEffect(GetParam());
  ASSERT_NE(row, nullptr);
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {13, 9}};
  std::vector<int> positions = {0};
  if (row->HasSlider()) positions = {0, 1, row->sliderMax / 2, row->sliderMax};
  for (auto [w, h] : sizes) {
    for (int s : positions) {
      Shell shell;
      shell.originalImage = test::RandomPicture(w, h, static_cast<unsigned>(w * 31 + h));
      shell.blendImage = test::RandomPicture(h, w, 99);  // a differently shaped second picture
      shell.workingColor = PackColor(200, 40, 90);
      shell.ChooseMenuItem(row->id);
      shell.SetSliderPosition(s);
      shell.runSettings.seed = 1234u;
      shell.RunCurrentEffect();
      ASSERT_TRUE(shell.resultImage.has_value());
      EXPECT_EQ(shell.resultImage->Width(), w);
      EXPECT_EQ(shell.resultImage->Height(), h);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Sweep, testing::ValuesIn(test::CatalogueIds()),
                         test::CatalogueRowName);

}  // namespace
}  // namespace rfx
