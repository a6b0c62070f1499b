// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/catalogue.h"
#include "core/picture.h"

namespace rfx {

// The shell's pictures and control state, driven by the window and the CLI
// alike. It knows nothing of a toolkit: the window shows what it holds.
class Shell {
 public:
  struct Slider {
    int maximum = 100;
    int position = 50;
    bool enabled = true;
  };

  // Asked for the blend picture on a blend run while none is held; returns
  // none when the user cancels or the file cannot be decoded.
  std::function<std::optional<Picture>()> requestBlendPicture;

  std::optional<Picture> originalImage;
  std::optional<Picture> resultImage;
  std::optional<Picture> blendImage;

  int currentEffectId = 0;
  Slider slider;
  bool applyEnabled = true;
  std::string valueLabel = "0";
  std::string timeLabel = "Time";
  std::string asciiText;
  PackedColor workingColor = 0;
  std::uint32_t lastElapsed = 0;

  // Records a menu choice (every id, File commands included).
  void ChooseMenuItem(int id);

  // Prepares the slider and "Apply Effect" for an effect item (id >= 4).
  void SelectEffect(int id);

  // Moves the slider, limited to its range (the toolkit would do the same).
  void SetSliderPosition(int position);

  // Runs the current effect on a fresh copy of the original picture.
  void RunCurrentEffect();

  // "Copy Image": the result becomes the new original.
  void CopyResultToOriginal();

 private:
  void RunStandard(const EffectRow& row);
  void RunBlend(const EffectRow& row);
  void RunAscii();
  void WriteTime(std::uint32_t elapsed);
};

}  // namespace rfx
