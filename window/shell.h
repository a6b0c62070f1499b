// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/recipe.h"
#include "core/picture.h"
#include "core/run.h"

namespace rfx {

// The "File" menu's item ids, which come before the effects' (ids
// kFirstEffectId to kLastEffectId): a menu choice of one of them is recorded
// as the current effect id like any other.
inline constexpr int kOpenItemId = 1;
inline constexpr int kSaveItemId = 2;
inline constexpr int kExitItemId = 3;
static_assert(kOpenItemId < kFirstEffectId && kSaveItemId < kFirstEffectId &&
                  kExitItemId < kFirstEffectId,
              "the File items' ids must come before the effects'");

// Which file requester a command shows: "Open..." and the blend picture use
// the open filter, "Save AS.." the save filter; the blend picture's says
// what it is for.
enum class RequesterKind { Open, Save, Second };

// The window's pictures and control state. It knows nothing of a toolkit:
// the window shows what it holds, and the tests and the bench drive it
// without a display.
class Shell {
 public:
  struct Slider {
    int maximum = 100;
    int position = 50;
    bool enabled = true;
  };

  // The file requester and the picture files behind "Open...", "Save AS.."
  // and the blend picture. Unset members act as a cancelled requester, a
  // file that cannot be decoded and a write that fails.
  struct Files {
    // The full path the user chose, or an empty text when cancelled.
    std::function<std::string(RequesterKind)> askPath;
    // The decoded picture scaled to 300 x 300, or none.
    std::function<std::optional<Picture>(const std::string& path)> load;
    // Writes the picture as BMP to the path exactly as given.
    std::function<bool(const std::string& path, const Picture& picture)> save;
  };
  Files files;

  // Asked for the blend picture on a blend run while none is held; returns
  // none when the user cancels or the file cannot be decoded. When unset,
  // the run asks through files like "Open...".
  std::function<std::optional<Picture>()> requestBlendPicture;

  std::optional<Picture> originalImage;
  std::optional<Picture> resultImage;
  std::optional<Picture> blendImage;
  // The file the blend picture was read from.
  std::string blendPath;

  // Where the left picture came from, before any step: what its steps are
  // replayed on at full size ("Save Full Size...").
  struct Origin {
    std::string path;                        // the file opened; empty for a picture held in memory
    std::shared_ptr<const Picture> picture;  // that picture at its own size
  };
  Origin origin;
  // The steps "Copy Image" put on the left picture since it was opened.
  std::vector<RecipeStep> copiedSteps;
  // The step the result picture shows; none when it is the left picture
  // unchanged.
  std::optional<RecipeStep> shownStep;
  // The copied steps and the one shown: the result picture, made from the
  // origin.
  Recipe CurrentRecipe() const;

  int currentEffectId = 0;
  Slider slider;
  bool applyEnabled = true;
  std::string valueLabel = "0";
  std::string timeLabel = "Time";
  std::string asciiText;
  PackedColor workingColor = 0;
  int pickerMode = 0;
  std::uint32_t lastElapsed = 0;

  // How the shell's runs go: threads, seed, progress, cancel and the
  // message drain. Without a seed the generator goes on from run to run,
  // as one program's would: generatorState is where the last run left it.
  RunSettings runSettings;
  std::uint32_t generatorState = 1;

  // A menu choice (every id, File commands included): records it, then
  // "Open..." (kOpenItemId) and "Save AS.." (kSaveItemId) run their
  // requesters and effect items (ids from kFirstEffectId on) prepare the
  // slider. "Exit" (kExitItemId) is the window's to handle.
  void ChooseMenuItem(int id);

  // "Open...": the requester, then the chosen file replaces the original
  // picture, which is kept for undo, and its steps start afresh. A file that
  // cannot be decoded, like a cancelled requester, changes nothing. True
  // when a picture was opened; the caller then runs the current effect, so
  // that the result never shows another picture's.
  bool OpenPicture();

  // A picture from elsewhere (a file dropped, the clipboard) replaces the
  // original as "Open..." does; origin says where it came from.
  void ReplaceOriginal(Picture picture, Origin from);

  // "Save AS..": writes the result picture to the chosen path. A failure is
  // not reported.
  void SaveResult();

  // The requester of kind and the chosen file, as "Open..." reads it: none
  // when the requester is cancelled or the file cannot be decoded. path
  // receives the file chosen.
  std::optional<Picture> AskForPicture(RequesterKind kind = RequesterKind::Open,
                                       std::string* path = nullptr);

  // "Choose Second Picture...": the chosen file replaces the blend picture.
  // False, keeping the one held (or none), when the requester is cancelled
  // or the file cannot be decoded. The current effect stays.
  bool ChooseSecondPicture();

  // Prepares the slider and "Apply Effect" for an effect item (id >=
  // kFirstEffectId).
  void SelectEffect(int id);

  // Moves the slider, limited to its range (the toolkit would do the same).
  void SetSliderPosition(int position);

  // Runs the current effect on a fresh copy of the original picture.
  void RunCurrentEffect();

  // "Copy Image": a copy of the result becomes the new original (none when
  // there is no result), and the step it shows one of the original's.
  void CopyResultToOriginal();

  // The result becomes the new original without a copy, for a run of steps
  // that shows nothing in between: the result picture afterwards
  // holds no meaningful pixels, only memory the next run reuses.
  void TakeResultAsOriginal();

  // The left picture's history: the pictures that "Open..." and "Copy Image"
  // replaced, with their origin, steps and result, newest last, at most
  // kHistorySteps of them. Moves the original picture into it (leaving none)
  // and forgets what could be redone.
  static constexpr std::size_t kHistorySteps = 32;
  void KeepOriginalForUndo();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // Swap the original picture (with its origin, steps and result) with the
  // newest of one history and keep it in the other. False, changing
  // nothing, when there is nothing to undo (redo).
  bool UndoOriginal();
  bool RedoOriginal();

  // "Apply": the colour red + 256 green + 65536 blue from the decimal texts
  // of the three fields (an empty field counts 0). A value above 255
  // carries into the next channel; the sum wraps at 2^32, as does a number
  // too long for 32 bits. Becomes the working colour and is returned.
  PackedColor ApplyColorFields(std::string_view red, std::string_view green, std::string_view blue);

  // The picker button: switches the picker on or off.
  void TogglePicker();

  // A click on the result view at column x and line y counted from the top:
  // with the picker on, the colour of the result picture there becomes the
  // working colour. False, leaving the colour alone, when the picker is off
  // or no result pixel is there.
  bool PickResultColor(int x, int y);

 private:
  void WriteTime(std::uint32_t elapsed);

  struct Kept {
    std::optional<Picture> original;
    std::optional<Picture> result;
    Origin origin;
    std::vector<RecipeStep> copiedSteps;
    std::optional<RecipeStep> shownStep;
  };
  Kept Current();
  void Restore(Kept kept);
  bool SwapWithNewest(std::deque<Kept>& from, std::deque<Kept>& to);

  std::deque<Kept> undo_;
  std::deque<Kept> redo_;
};

}  // namespace rfx
