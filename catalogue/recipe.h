// SPDX-License-Identifier: MIT
// Recipes: the steps tried on a picture, written as a small text file that
// the window, rasterfx-cli and the Python module replay on any picture, the
// same bytes wherever the size is the same. The format:
//
//   rasterfx recipe 1
//   # a comment
//   step Brightness
//     value 300
//   step Noise
//     value 300
//     seed 123456
//   step AlphaBlend
//     value 128
//     second /home/me/clouds.jpg
//
// The first line names the format and its version. Each step begins with
// "step" and the effect's label (any case) or id; the lines under it give
// "value" (the slider position, for effects with a slider), "color" R,G,B
// (effects that take a colour; black when left out), "seed" N (random
// effects; without one they draw as the caller says) and "second" FILE
// (blend effects: the second picture, a path relative to the recipe's
// folder, stretched to the picture's size). Blank lines, leading blanks and
// lines starting with "#" do not count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/step.h"
#include "core/picture.h"
#include "core/run.h"

namespace rfx {

inline constexpr int kRecipeVersion = 1;

struct RecipeStep {
  const EffectRow* row = nullptr;
  int slider = 0;
  PackedColor color = 0;
  // Random effects: the seed that gives the numbers the step drew (the tick
  // count those that seed took, or where Frost Glass found the generator).
  std::optional<std::uint32_t> seed;
  // Blend effects: the file of the second picture.
  std::string second;

  bool operator==(const RecipeStep&) const = default;
};

struct Recipe {
  std::vector<RecipeStep> steps;
  bool operator==(const Recipe&) const = default;
};

// The recipe as text, ended by a line feed. None, with a reason, for a step
// that cannot be written (a blend without its file, a file name with a line
// break, the Ascii effect).
std::optional<std::string> RecipeText(const Recipe& recipe, std::string* why = nullptr);

// Reads a recipe's text; relative second files are taken from folder. None
// when it is damaged, with "line N: what is wrong" in why.
std::optional<Recipe> ParseRecipe(std::string_view text, const std::string& folder,
                                  std::string* why = nullptr);

// Reads a recipe file (second files relative to its folder).
std::optional<Recipe> LoadRecipe(const std::string& path, std::string* why = nullptr);

// Reads a second picture at its own size; none, with a reason, when it
// cannot.
using PictureReader = std::function<std::optional<Picture>(const std::string& path, std::string*)>;

struct ReplayOptions {
  int threads = 0;  // 0: every core of the arena the replay runs in
  // For random steps without a seed of their own: each such step starts
  // from it. Without it they go on with the generator from step to step,
  // with the clock's tick count.
  std::optional<std::uint32_t> seed;
  const std::atomic<bool>* cancel = nullptr;
  // The progress hook of each step (by its index), when given.
  std::function<ProgressHook(std::size_t step)> progress;
  PictureReader readSecond;
  // Told of each step once it is done.
  std::function<void(std::size_t step, const StepOutcome& outcome)> stepDone;
};

enum class ReplayStatus { Done, Cancelled, Failed };

// Runs the steps on picture, each on the result of the one before; scratch
// holds the memory the steps' results are made in. Failed (a second
// picture that cannot be read, with why) and Cancelled leave picture as it
// was before the step under way.
ReplayStatus ReplayRecipe(const Recipe& recipe, Picture& picture, Picture& scratch,
                          const ReplayOptions& options, std::string* why = nullptr);

}  // namespace rfx
