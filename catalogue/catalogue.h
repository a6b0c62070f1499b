// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace rfx {

// What a catalogue row hands its routine: the contexts of the run, the
// slider position and the shell's colour.
struct EffectCall {
  const DrawingContext& target;
  const DrawingContext& source;
  const DrawingContext& second;  // the blend picture; empty for other runs
  int slider = 0;
  PackedColor color = 0;
  int width = 0;  // of the result picture, for the flips
  int height = 0;
  int* lines = nullptr;
};

enum class RunKind { Standard, Blend, Ascii };

inline constexpr int kNoSlider = 0;

// What an effect takes besides its picture and slider, as bits of
// EffectRow::takes.
inline constexpr unsigned kTakesColor = 1u << 0;          // the working colour
inline constexpr unsigned kTakesSecondPicture = 1u << 1;  // the blend picture
inline constexpr unsigned kTakesRandom = 1u << 2;         // numbers of the random generator

// The names of the bits in takes: "color", "second picture", "random".
std::vector<std::string_view> TakesNames(unsigned takes);

// One effect menu item. Items without a slider (maximum kNoSlider) run from
// "Apply Effect". The slider position s (0..sliderMax) stands for one value,
// named sliderName, which the value label shows and the routine receives; a
// null valueLabel (and sliderName) means there is no slider.
struct EffectRow {
  int id;
  const char* menu;
  const char* label;
  int sliderMax;
  RunKind kind;
  std::string (*valueLabel)(int s);
  Result (*run)(const EffectCall& call);
  const char* sliderName;  // "offset", "radius", ...; nullptr without a slider
  unsigned takes;          // kTakes... bits

  bool HasSlider() const { return sliderMax != kNoSlider; }
};

// The ids of the effect menu items, which the CLI and its users address
// effects by: every row's id lies in this range (checked where the rows are
// defined), so that commands with ids outside it never meet an effect.
inline constexpr int kFirstEffectId = 4;
inline constexpr int kLastEffectId = 79;

constexpr bool IsEffectId(int id) { return id >= kFirstEffectId && id <= kLastEffectId; }

// The effect menu items, ids kFirstEffectId to kLastEffectId, in menu order.
std::span<const EffectRow> EffectCatalogue();

// The row of an id, or nullptr (File items, 0 before any choice).
const EffectRow* FindEffect(int id);

// The row whose label matches case-insensitively, or nullptr.
const EffectRow* FindEffectByLabel(std::string_view label);

// The menu titles in menu-bar order, with "File" first.
std::span<const char* const> MenuTitles();

// The name of a "Blend Modes" mode ("Average", "Multiply", ...); "Identity"
// for 0 and every mode outside 1..24, which leave the picture as it is.
const char* BlendModeName(int mode);

// Value-label forms: decimal integer, and a single-precision value with two
// decimals ("0.50", "-25.50").
std::string IntText(int value);
std::string TwoDecimals(float value);

// The slider position whose value label shows value, as a user who reads
// the window's label gives it ("-20" for "Brightness", "0.5" for "Contrast"):
// the lowest position when several show it (they give the same result). A
// value no position shows gives why instead: the range shown, or the two
// nearest values with their positions. Only for rows with a slider.
struct ShownPosition {
  std::optional<int> position;
  std::string why;
};
ShownPosition PositionShowing(const EffectRow& row, double value);
// The same for a value written as text; text that is no number is refused.
ShownPosition PositionShowing(const EffectRow& row, std::string_view text);

// Round to nearest, halves to even, in double precision.
int Nearest(double value);

// 0xFFFFFF minus the colour: each channel c becomes 255 - c.
constexpr PackedColor Complement(PackedColor color) { return 0xFFFFFFu - color; }

}  // namespace rfx
