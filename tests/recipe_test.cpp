// SPDX-License-Identifier: MIT
// Recipes: their text, damaged ones refused by line, and the shell's steps
// replayed to the very bytes the shell showed.
#include "catalogue/recipe.h"

#include <gtest/gtest.h>

#include <map>

#include "core/scale.h"
#include "test_util.h"
#include "window/shell.h"

namespace rfx {
namespace {

// The tests dereference the result unchecked, as in Row(label)->id, so each label used here has to
// exist in the catalogue.
const EffectRow* Row(const char* label) { return FindEffectByLabel(label); }

// The defaults are what the parser leaves for a part the text omits: color 0, no seed, an empty
// second. A step built here therefore compares equal to one read from text that names only some
// parts.
RecipeStep Step(const char* label, int value, PackedColor color = 0,
                std::optional<std::uint32_t> seed = std::nullopt, std::string second = {}) {
  return RecipeStep{Row(label), value, color, seed, std::move(second)};
}

TEST(Recipe, TextRoundTripsAndReadsAsWritten) {
  // Each step exercises a different set of lines: a slider alone, a seed, a colour, a second
  // picture whose path holds a space, and an effect with no slider at all.
  const Recipe recipe{{
      Step("Brightness", 300),
      Step("Noise", 300, 0, 123456u),
      Step("Replace Color", 100, PackColor(200, 30, 10)),
      Step("AlphaBlend", 128, 0, std::nullopt, "/pictures/clouds one.jpg"),
      Step("Flip Horizontal", 0),
  }};
  const std::optional<std::string> text = RecipeText(recipe);
  ASSERT_TRUE(text);
  // The text is compared whole, so a change in indentation, word order or line ends fails here.
  // Flip Horizontal writes no 'value' line although its step holds 0, and the path with a space is
  // written without quotes.
  EXPECT_EQ(*text,
            "rasterfx recipe 1\n"
            "step Brightness\n  value 300\n"
            "step Noise\n  value 300\n  seed 123456\n"
            "step Replace Color\n  value 100\n  color 200,30,10\n"
            "step AlphaBlend\n  value 128\n  second /pictures/clouds one.jpg\n"
            "step Flip Horizontal\n");
  // The folder argument differs on purpose: the absolute path of the second picture must come back
  // unchanged, not joined to "/elsewhere".
  EXPECT_EQ(ParseRecipe(*text, "/elsewhere"), recipe);

  // By hand: ids, any case, comments, blank lines, CR LF, a relative file.
  const std::optional<Recipe> typed = ParseRecipe(
      "# mine\r\nrasterfx recipe 1\r\n\r\nstep 4\r\n value 10\r\nstep alphablend\n"
      "\tvalue 0\n\tsecond b.png\nstep Random Points\n  value 3\n",
      "/photos");
  ASSERT_TRUE(typed);
  ASSERT_EQ(typed->steps.size(), 3u);
  // "step 4" finds Brightness by its id, and the carriage return after "value 10" does not become
  // part of the number.
  EXPECT_EQ(typed->steps[0], Step("Brightness", 10));
  // A relative name is joined to the folder passed to the parser: "b.png" with "/photos" gives
  // "/photos/b.png".
  EXPECT_EQ(typed->steps[1].second, "/photos/b.png");
  EXPECT_EQ(typed->steps[2].color, 0u);  // black when not given
  // A missing seed is accepted and stays empty, which is distinct from a seed of 0.
  EXPECT_FALSE(typed->steps[2].seed);
  // The header line alone is a valid recipe with no steps, unlike empty text, which is refused.
  EXPECT_EQ(ParseRecipe("rasterfx recipe 1\n", "")->steps.size(), 0u);

  // What a recipe cannot say is refused when written.
  std::string why;
  EXPECT_FALSE(RecipeText(Recipe{{Step("AlphaBlend", 1)}}, &why));
  EXPECT_NE(why.find("second picture"), std::string::npos) << why;
  // The format holds one item per line, so a path with a line feed in it could not be read back as
  // one path.
  EXPECT_FALSE(RecipeText(Recipe{{Step("Glass Blend Mode", 1, 0, std::nullopt, "a\nb")}}, &why));
  EXPECT_FALSE(RecipeText(Recipe{{Step("Ascii Effect", 0)}}, &why));
}

TEST(Recipe, ADamagedRecipeIsRefusedWithItsLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "line 1: not a rasterfx recipe: it is empty"},
      {"step Blur\n", "line 1: not a rasterfx recipe"},
      {"rasterfx recipe 2\n", "line 1: recipe version 2: this rasterfx reads version 1"},
      {"rasterfx recipe one\n", "line 1: the first line must be"},
      {"rasterfx recipe 1\nvalue 3\n", "line 2: 'value' before any 'step'"},
      {"rasterfx recipe 1\nstep Twril\n", "line 2: unknown effect 'Twril'"},
      {"rasterfx recipe 1\nstep 80\n", "line 2: unknown effect '80'"},
      {"rasterfx recipe 1\nstep\n", "line 2: 'step' needs an effect"},
      {"rasterfx recipe 1\n\nstep Twirl\n  value 511\n",
       "line 4: value '511' of 'Twirl' is not in 0..510"},
      {"rasterfx recipe 1\nstep Twirl\n  value -1\n", "line 3: value '-1'"},
      {"rasterfx recipe 1\nstep Twirl\nstep Blur\n", "line 2: 'Twirl' needs 'value' 0..510"},
      {"rasterfx recipe 1\nstep Blur\n  value 3\n", "line 3: 'Blur' has no slider"},
      {"rasterfx recipe 1\nstep Twirl\n  value 3\n  value 4\n", "line 4: 'value' given twice"},
      {"rasterfx recipe 1\nstep Twirl\n  value 3\n  colour 1,2,3\n",
       "line 4: unknown word 'colour'"},
      {"rasterfx recipe 1\nstep Twirl\n  value 3\n  color 1,2,3\n",
       "line 4: 'Twirl' takes no color"},
      {"rasterfx recipe 1\nstep Replace Color\n  value 3\n  color 1,2\n", "line 4: color '1,2'"},
      {"rasterfx recipe 1\nstep Replace Color\n  value 3\n  color 1,2,256\n", "line 4: color"},
      {"rasterfx recipe 1\nstep Noise\n  value 3\n  seed 4294967296\n", "line 4: seed"},
      {"rasterfx recipe 1\nstep Blur\n  seed 1\n", "line 3: 'Blur' draws no random numbers"},
      {"rasterfx recipe 1\nstep AlphaBlend\n  value 3\n",
       "line 2: 'AlphaBlend' needs 'second FILE'"},
      {"rasterfx recipe 1\nstep Blur\n  second x.png\n", "line 3: 'Blur' takes no second picture"},
      {"rasterfx recipe 1\nstep Ascii Effect\n", "line 2: 'Ascii Effect' makes text"},
  };
  for (const auto& [text, reason] : cases) {
    std::string why;
    EXPECT_FALSE(ParseRecipe(text, "", &why)) << text;
    // rfind with position 0 can match only at the start, so a case may give just the beginning of
    // the message.
    EXPECT_EQ(why.rfind(reason, 0), 0u) << text << " -> " << why;
  }
  std::string why;
  // The length is given because a string built from the literal alone would end at the NUL: 18
  // bytes of header line, 9 of "step Blur", the NUL and the line feed make 29.
  const std::string withNul("rasterfx recipe 1\nstep Blur\0\n", 29);
  EXPECT_FALSE(ParseRecipe(withNul, "", &why));
  EXPECT_EQ(why, "line 2: not text (a NUL byte)");
  EXPECT_FALSE(LoadRecipe("/no/such/recipe", &why));
  EXPECT_EQ(why, "cannot read it");
}

// The shell's steps, random ones and a blend included, replayed on the
// picture they started from give the shell's result byte for byte; on a
// larger picture the same steps run with the same seeds.
TEST(Recipe, TheShellsStepsReplayToItsResult) {
  const Picture start = test::RandomPicture(40, 30, 7);
  const Picture second = test::RandomPicture(40, 30, 8);
  std::map<std::string, Picture> files{{"/b.bmp", second}};
  Shell shell;
  shell.files.load = [&](const std::string& path) -> std::optional<Picture> {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
  shell.files.askPath = [](RequesterKind) { return std::string("/b.bmp"); };
  shell.originalImage = start;
  shell.workingColor = PackColor(200, 30, 10);

  // The checks below pick steps by position: 2 is Replace Color, 3 is AlphaBlend and 7 is
  // Brightness. Keep those indices in step with this list.
  const std::pair<const char*, int> steps[] = {
      {"Noise", 400},      {"Frost Glass", 3},  {"Replace Color", 90},
      {"AlphaBlend", 100}, {"Frost Glass", 5},  {"Flip Vertical", 0},
      {"Diffuse", 0},      {"Brightness", 300}, {"RainDrops", 40}};
  for (const auto& [label, position] : steps) {
    shell.ChooseMenuItem(Row(label)->id);
    shell.SetSliderPosition(position);
    // Both runs start from the same original, as nothing is copied between them. The recipe must
    // hold the second run's seed, or a random effect would replay to different bytes.
    shell.RunCurrentEffect();
    shell.RunCurrentEffect();  // the one shown is the last run
    shell.CopyResultToOriginal();
  }
  // This last effect is run but not copied, so the recipe has to join the copied steps with the
  // one still shown: 9 + 1 = 10.
  shell.ChooseMenuItem(Row("Tile Effect")->id);
  shell.SetSliderPosition(30);
  shell.RunCurrentEffect();
  const Recipe recipe = shell.CurrentRecipe();
  ASSERT_EQ(recipe.steps.size(), std::size(steps) + 1);
  EXPECT_EQ(recipe.steps[3].second, "/b.bmp");
  EXPECT_EQ(recipe.steps[2].color, PackColor(200, 30, 10));
  EXPECT_EQ(recipe.steps[7].color, 0u);  // Brightness takes no colour
  for (const RecipeStep& step : recipe.steps)
    EXPECT_EQ(step.seed.has_value(), (step.row->takes & kTakesRandom) != 0) << step.row->label;

  // Through the text, as a file carries it.
  const std::optional<Recipe> read = ParseRecipe(*RecipeText(recipe), "");
  ASSERT_TRUE(read);
  ReplayOptions options;
  options.readSecond = [&](const std::string& path, std::string*) -> std::optional<Picture> {
    return files.at(path);
  };
  // The replay works in place on picture, which is why it is set back to start before each further
  // replay.
  Picture picture = start, scratch;
  ASSERT_EQ(ReplayRecipe(*read, picture, scratch, options), ReplayStatus::Done);
  EXPECT_EQ(picture, *shell.resultImage);

  // A second picture that cannot be read fails the replay and says which.
  options.readSecond = [](const std::string&, std::string* why) -> std::optional<Picture> {
    *why = "no such file";
    return std::nullopt;
  };
  std::string why;
  picture = start;
  EXPECT_EQ(ReplayRecipe(*read, picture, scratch, options, &why), ReplayStatus::Failed);
  // The callback supplies only the reason; the replay puts the path in front of it.
  EXPECT_EQ(why, "/b.bmp: no such file");

  // A cancelled replay stops.
  std::atomic<bool> cancel{true};
  // The readSecond that fails is still in place, so Cancelled rather than Failed shows that the
  // cancel takes precedence.
  options.cancel = &cancel;
  picture = start;
  EXPECT_EQ(ReplayRecipe(*read, picture, scratch, options), ReplayStatus::Cancelled);

  // At another size: a seeded recipe is the run of the same steps with the
  // same seed, the second picture stretched to the picture's size.
  const Picture large = test::RandomPicture(90, 70, 9);
  Recipe seeded{{Step("Noise", 400, 0, 5u), Step("AlphaBlend", 100, 0, std::nullopt, "/b.bmp")}};
  // Resetting the options also drops the pointer to the cancel flag, which is still true and would
  // stop the next replay.
  options = {};
  options.readSecond = [&](const std::string& path, std::string*) -> std::optional<Picture> {
    return files.at(path);
  };
  Picture replayed = large;
  ASSERT_EQ(ReplayRecipe(seeded, replayed, scratch, options), ReplayStatus::Done);
  RunSettings settings;
  settings.seed = 5;
  RunContext noise(settings);
  Picture expected, stretched = ScaleArea(second, 90, 70);
  // The expected bytes are built by hand, one run context per step: Noise with seed 5 on the large
  // picture, then the blend of that result with the 40 x 30 picture stretched to 90 x 70.
  ApplyStep({Row("Noise"), 400, 0, nullptr}, large, expected, noise);
  RunContext blend{RunSettings{}};
  Picture blended;
  ApplyStep({Row("AlphaBlend"), 100, 0, &stretched}, expected, blended, blend);
  EXPECT_EQ(replayed, blended);
}

TEST(Recipe, OpenStartsTheStepsAfreshAndUndoBringsThemBack) {
  Shell shell;
  shell.files.askPath = [](RequesterKind) { return std::string("/new.png"); };
  shell.files.load = [](const std::string&) -> std::optional<Picture> {
    return test::FlatPicture(2, 2, {1, 2, 3});
  };
  shell.originalImage = test::FlatPicture(2, 2, {9, 9, 9});
  shell.ChooseMenuItem(Row("Brightness")->id);
  shell.SetSliderPosition(265);
  shell.RunCurrentEffect();
  // This has to come before the copy, which replaces the original; the second undo below returns
  // to the state kept here.
  shell.KeepOriginalForUndo();
  shell.CopyResultToOriginal();
  // The copy moves the step from shown to copied, so the recipe counts Brightness once, not twice.
  ASSERT_EQ(shell.copiedSteps.size(), 1u);
  EXPECT_FALSE(shell.shownStep);  // the result is now the original unchanged
  EXPECT_EQ(shell.CurrentRecipe().steps.size(), 1u);

  ASSERT_TRUE(shell.OpenPicture());
  EXPECT_EQ(shell.origin.path, "/new.png");
  EXPECT_TRUE(shell.copiedSteps.empty());
  // The first undo takes back the opening, which needed no separate call to keep the original. The
  // path is empty again because the first picture was assigned directly, not loaded.
  EXPECT_TRUE(shell.UndoOriginal());
  EXPECT_EQ(shell.copiedSteps.size(), 1u);
  EXPECT_TRUE(shell.origin.path.empty());
  EXPECT_TRUE(shell.UndoOriginal());
  EXPECT_TRUE(shell.copiedSteps.empty());
  ASSERT_TRUE(shell.shownStep);  // as before "Copy Image": Brightness shown
  // The undo restores the result as well as the steps: Brightness at 265 had turned 9 into 19.
  EXPECT_EQ(shell.resultImage, test::FlatPicture(2, 2, {19, 19, 19}));
  // One redo goes forward only as far as the copy; the opened picture would have no copied steps.
  EXPECT_TRUE(shell.RedoOriginal());
  EXPECT_EQ(shell.copiedSteps.size(), 1u);
}

}  // namespace
}  // namespace rfx
