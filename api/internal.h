// SPDX-License-Identifier: MIT
// What the library's calls share among themselves and with rasterfx-cli:
// the checks of steps and writing options with their messages, the run of
// checked steps, and the copies between the caller's pictures and ours.
// The front ends that are not part of the library (the Python module) see
// only include/rasterfx/.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/recipe.h"
#include "catalogue/step.h"
#include "core/picture.h"
#include "core/run.h"
#include "files/codec.h"
#include "files/load_picture.h"
#include "files/save_format.h"
#include "rasterfx/files.h"
#include "rasterfx/rasterfx.h"

namespace rasterfx {

inline Status Fail(ErrorCode code, std::string reason) { return {code, std::move(reason)}; }

struct Image::Data {
  rfx::Picture picture;
  Metadata metadata;
  std::string warning, notice;
};

Image::Data& DataOf(Image& image);

struct Recipe::Data {
  rfx::Recipe recipe;
  std::vector<StepInfo> steps;
  std::string text;
};

const Recipe::Data& DataOf(const Recipe& recipe);
Recipe MakeRecipe(std::shared_ptr<const Recipe::Data> data);

// Runs work() on at most threads threads (0: every core), all its work
// confined to them; work returns a Status or a struct with a status. Out of
// memory is a Status as well.
template <class Work>
auto Guarded(int threads, Work&& work) -> decltype(work()) {
  using Result = decltype(work());
  Result result{};
  try {
    rfx::WithThreads(threads, [&] { result = work(); });
  } catch (const std::bad_alloc&) {
    result = Result{};
    if constexpr (std::is_same_v<Result, Status>)
      result = Fail(ErrorCode::OutOfMemory, "out of memory");
    else
      result.status = Fail(ErrorCode::OutOfMemory, "out of memory");
  }
  return result;
}

// A step checked: its row, its slider position and its colour.
struct CheckedStep {
  const rfx::EffectRow* row = nullptr;
  int slider = 0;
  rfx::PackedColor color = 0;
};

// The effect a name gives: an id written as a number, or a label in any
// case; null when none.
const rfx::EffectRow* RowNamed(std::string_view name);

// The effect a step names, by id or label; null when none.
const rfx::EffectRow* RowOf(const Step& step);

// Checks step `index` (0-based) of a run: its effect, its value and, when
// needSecond, its second picture. Messages name the step as "step N
// (Label)".
Status CheckStep(const Step& step, std::size_t index, std::int64_t limitPixels, bool needSecond,
                 CheckedStep& checked);

// The threads and limit of options, checked.
Status CheckOptions(const Options& options);

// The loader's options for the library's.
rfx::LoadOptions InternalReading(const LoadOptions& options);

// The progress hook of step i of count steps that tells options.progress;
// none without one.
std::function<rfx::ProgressHook(std::size_t step)> StepProgress(const Options& options,
                                                                std::size_t count);

// How a run of checked steps goes: its seed, cancel flag and progress hook
// for each step, and what is told of each step once it is done.
struct StepRun {
  int threads = 0;
  std::uint32_t seed = 0;
  const std::atomic<bool>* cancel = nullptr;
  std::function<rfx::ProgressHook(std::size_t step)> progress;
  std::function<void(std::size_t step, const rfx::StepOutcome& outcome)> stepDone;
};

// Runs the steps on picture, each on the result of the one before and each
// starting from the run's seed; their results are made in scratch. second:
// the blend picture of the steps that take one. False once cancelled.
bool RunCheckedSteps(std::span<const CheckedStep> steps, rfx::Picture& picture,
                     rfx::Picture& scratch, const rfx::Picture* second, const StepRun& run);

// The steps (checked into checked) on picture, each with its own second
// picture, with the options' threads, cancel flag and progress, each
// starting from seed. False once cancelled: picture then holds the result
// of the last step done.
bool RunSteps(std::span<const Step> steps, std::span<const CheckedStep> checked,
              rfx::Picture& picture, rfx::Picture& scratch, const Options& options,
              std::uint32_t seed);

// The caller's picture into ours (sized by it), and back.
void ToPicture(const ImageView& image, int threads, rfx::Picture& picture);
void FromPicture(const rfx::Picture& picture, const MutableImageView& image, int threads);

// Whether a picture can be read or written: none when it can, else why.
std::optional<std::string> ImageTrouble(const ImageView& image, std::int64_t limitPixels);

// The writing options for format as the encoders take them, metadata not
// set; BadOptions naming the option (as "quality is for ...") when one does
// not apply to the format.
Status EncodingFor(rfx::FileFormat format, const SaveOptions& options,
                   rfx::EncodeOptions& encoding);

rfx::FileFormat InternalFormat(Format format);
Format PublicFormat(rfx::FileFormat format);
rfx::PictureMetadata InternalMetadata(const Metadata& metadata);
Metadata PublicMetadata(rfx::PictureMetadata&& metadata);

// The outputs of a batch's files, named and checked as PlanBatch says:
// every clash said, in the order of the files.
struct BatchOutputs {
  std::vector<std::string> outputs;
  std::vector<bool> exists;  // the output is there before the run
  std::vector<std::string> clashes;
};
// names: each file's name below the folder, without its extension.
BatchOutputs NameOutputs(std::span<const std::string> files, std::span<const std::string> names,
                         const std::string& folder, rfx::FileFormat format, bool mayReplaceInputs);

// The (device, inode) of an existing file, for telling whether two names
// are the same file.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path);

// The name a file's output keeps below a batch's folder, without its
// extension: the folders of a relative name that stays below, otherwise
// the file name alone.
std::string KeptName(const std::string& file);

// A folder results are written into: none, or why no file can be written
// there ("no such folder", "not a folder", "folder not writable (...)").
std::optional<std::string> UnwritableFolder(const std::string& folder);

}  // namespace rasterfx
