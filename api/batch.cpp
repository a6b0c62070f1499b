// SPDX-License-Identifier: MIT
// The library's recipes and batches: recipes read and replayed, and the
// files of a batch named, checked and made as rasterfx-cli batch makes them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "api/internal.h"
#include "core/random.h"
#include "core/scratch.h"
#include "files/load_picture.h"
#include "files/save_picture.h"
#include "rasterfx/files.h"

namespace rasterfx {
namespace {

namespace fs = std::filesystem;

// Reads recipes into shared, read-only data, replays them on pictures, and plans and runs batches
// one file at a time. LoadRecipe and ParseRecipe both hand the parser's outcome to RecipeOf, which
// builds the public steps and text beside the inner recipe. The two Apply overloads and
// ProcessFile run that inner recipe through Replay. For a batch, PlanBatch names the outputs and
// refuses clashes, while ProcessFile makes one output and repeats the settings check that
// CheckBatch offers on its own. ProcessFile keeps nothing from one call to the next, so the second
// picture is loaded again for each file.
RecipeRead RecipeOf(std::optional<rfx::Recipe>&& read, const std::string& named,
                    const std::string& why) {
  RecipeRead result;
  if (!read) {
    // The two kinds of failure are told apart by the wording alone: a reason that begins with
    // "line " becomes BadRecipe, anything else ReadFailed. The test is on why, not on named + why,
    // because a path in front would hide the prefix. Rewording the parser's messages would change
    // the error code callers get.
    const bool damaged = why.starts_with("line ");
    result.status = Fail(damaged ? ErrorCode::BadRecipe : ErrorCode::ReadFailed, named + why);
    return result;
  }
  auto data = std::make_shared<Recipe::Data>();
  std::string reason;
  // The text and the step list are both taken from *read, so they must be finished before the
  // recipe is moved into data below.
  std::optional<std::string> text = rfx::RecipeText(*read, &reason);
  if (!text) {
    result.status = Fail(ErrorCode::BadRecipe, named + reason);
    return result;
  }
  data->text = std::move(*text);
  for (const rfx::RecipeStep& step : read->steps) {
    Recipe::StepInfo info;
    info.effect = step.row->label;
    // An effect without a slider leaves value empty, so a caller can tell "takes no value" from a
    // slider standing at 0.
    if (step.row->HasSlider()) info.value = step.slider;
    info.color = {static_cast<std::uint8_t>(rfx::RedOf(step.color)),
                  static_cast<std::uint8_t>(rfx::GreenOf(step.color)),
                  static_cast<std::uint8_t>(rfx::BlueOf(step.color))};
    info.seed = step.seed;
    info.second = step.second;
    data->steps.push_back(std::move(info));
  }
  data->recipe = std::move(*read);
  result.recipe = MakeRecipe(std::move(data));
  return result;
}

// A recipe's steps on picture, its second pictures read with reading. The
// steps with a seed of their own keep it; the others start from seed.
Status Replay(const Recipe& recipe, rfx::Picture& picture, rfx::Picture& scratch,
              std::uint32_t seed, const Options& options, const LoadOptions& reading) {
  // The replay borrows the caller's cancel flag and the reading options below, which is enough
  // because ReplayRecipe returns before this frame ends.
  rfx::ReplayOptions replay;
  replay.threads = options.threads;
  replay.seed = seed;
  replay.cancel = options.cancel;
  replay.progress = StepProgress(options, DataOf(recipe).recipe.steps.size());
  const rfx::LoadOptions secondReading = InternalReading(reading);
  replay.readSecond = [&secondReading](const std::string& path, std::string* why) {
    std::optional<rfx::LoadedPicture> loaded = rfx::LoadPicture(path, secondReading, why);
    // The path goes in front of the loader's reason, since the message that comes back from the
    // replay would otherwise not say which second picture failed.
    if (!loaded) *why = path + ": " + *why;
    return loaded ? std::optional<rfx::Picture>(std::move(loaded->picture)) : std::nullopt;
  };
  std::string why;
  // A cancel gets its own code with a fixed reason, while a failure leaves the switch and is
  // reported as ReadFailed with the reason left in why.
  switch (rfx::ReplayRecipe(DataOf(recipe).recipe, picture, scratch, replay, &why)) {
    case rfx::ReplayStatus::Done:
      return {};
    case rfx::ReplayStatus::Cancelled:
      return Fail(ErrorCode::Cancelled, "cancelled");
    case rfx::ReplayStatus::Failed:
      break;
  }
  return Fail(ErrorCode::ReadFailed, why);
}

}  // namespace

// ---- Recipes ---------------------------------------------------------------

Recipe::Recipe() : data_(std::make_shared<const Data>()) {}
Recipe::~Recipe() = default;
// Copies share one const Data through the shared_ptr, so copying a recipe costs a reference count
// and not a copy of its steps.
Recipe::Recipe(const Recipe&) = default;
Recipe& Recipe::operator=(const Recipe&) = default;
// The pointer is copied and not moved out of other, so a moved-from recipe still has its data, and
// Steps(), Text() and DataOf can go on dereferencing data_ without a null check.
Recipe::Recipe(Recipe&& other) noexcept : data_(other.data_) {}
Recipe& Recipe::operator=(Recipe&& other) noexcept {
  data_ = other.data_;
  return *this;
}

const std::vector<Recipe::StepInfo>& Recipe::Steps() const { return data_->steps; }
const std::string& Recipe::Text() const { return data_->text; }

const Recipe::Data& DataOf(const Recipe& recipe) { return *recipe.data_; }

// data must not be null, because the accessors dereference it unchecked. The empty Data made by
// the default constructor is released as soon as the pointer is replaced.
Recipe MakeRecipe(std::shared_ptr<const Recipe::Data> data) {
  Recipe recipe;
  recipe.data_ = std::move(data);
  return recipe;
}

RecipeRead LoadRecipe(const std::string& path) {
  try {
    std::string why;
    std::error_code error;
    // When the path cannot be made absolute, the path as given is loaded instead. Messages name
    // the caller's own spelling in both cases.
    const fs::path absolute = fs::absolute(fs::path(path), error);
    std::optional<rfx::Recipe> read = rfx::LoadRecipe(error ? path : absolute.string(), &why);
    return RecipeOf(std::move(read), path + ": ", why);
  } catch (const std::bad_alloc&) {
    return {Fail(ErrorCode::OutOfMemory, "out of memory"), {}};
  }
}

RecipeRead ParseRecipe(std::string_view text, const std::string& folder) {
  try {
    std::string why;
    // There is no file to name, so the reason stands alone: a parse error reads "line ..." without
    // a path before it.
    return RecipeOf(rfx::ParseRecipe(text, folder, &why), "", why);
  } catch (const std::bad_alloc&) {
    return {Fail(ErrorCode::OutOfMemory, "out of memory"), {}};
  }
}

// Works on a copy of the input and writes to out at the very end, so a failed or cancelled replay
// leaves the caller's output as it was. The sizes must match exactly, as nothing here scales or
// crops.
Status Apply(const ImageView& in, const MutableImageView& out, const Recipe& recipe,
             const Options& options, const LoadOptions& reading) {
  if (Status status = CheckOptions(options); !status) return status;
  if (const auto trouble = ImageTrouble(in, options.limitPixels))
    return Fail(ErrorCode::BadImage, "input picture: " + *trouble);
  if (const auto trouble = ImageTrouble(out, options.limitPixels))
    return Fail(ErrorCode::BadImage, "output picture: " + *trouble);
  if (in.width != out.width || in.height != out.height)
    return Fail(ErrorCode::SizeMismatch, "the output picture must have the input's size");
  return Guarded(options.threads, [&] {
    rfx::ScratchPicture picture(in.width, in.height), scratch(in.width, in.height);
    ToPicture(in, options.threads, *picture);
    // One seed is drawn for the whole call, not one per step. Without options.seed, two calls can
    // therefore differ in the steps that have no seed of their own.
    const std::uint32_t seed = options.seed ? *options.seed : rfx::crt::FreshSeed();
    Status status = Replay(recipe, *picture, *scratch, seed, options, reading);
    if (status) FromPicture(*picture, out, options.threads);
    return status;
  });
}

// Replays directly on the image's own picture, without the copy the view overload makes. Nothing
// here restores the picture if the replay stops halfway, so a caller who needs the original must
// keep it.
Status Apply(Image& image, const Recipe& recipe, const Options& options,
             const LoadOptions& reading) {
  if (Status status = CheckOptions(options); !status) return status;
  if (!image) return Fail(ErrorCode::BadImage, "the image holds no picture");
  return Guarded(options.threads, [&] {
    rfx::Picture& picture = DataOf(image).picture;
    rfx::ScratchPicture scratch(picture.Width(), picture.Height());
    const std::uint32_t seed = options.seed ? *options.seed : rfx::crt::FreshSeed();
    return Replay(recipe, picture, *scratch, seed, options, reading);
  });
}

// ---- Batches ---------------------------------------------------------------

// The (device, inode) of an existing file, for telling whether two names
// are the same file.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link and its target give the same pair, as do two hard
  // links. Any failure of stat counts as no existing file.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

std::string KeptName(const std::string& file) { return fs::path(file).stem().string(); }

std::optional<std::string> UnwritableFolder(const std::string& dir) {
  // An empty folder means the current one, which matches NameOutputs, where joining an empty
  // folder to a name leaves the bare name.
  const std::string folder = dir.empty() ? "." : dir;
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return "no such folder";
  if (!S_ISDIR(info.st_mode)) return "not a folder";
  // Creating a file needs both write and search permission on the folder, so both are asked for.
  // errno is read straight away for the message.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return std::string("folder not writable (") + std::strerror(errno) + ")";
  return std::nullopt;
}

// names must have at least as many entries as files, since they are read by the same index. The
// results outputs and exists get one entry per file, even for a file that clashes, so their
// indexes keep matching files. For example, the name "a" in folder "out" as PNG gives "out/a.png".
BatchOutputs NameOutputs(std::span<const std::string> files, std::span<const std::string> names,
                         const std::string& folder, rfx::FileFormat format, bool mayReplaceInputs) {
  BatchOutputs named;
  std::set<std::pair<dev_t, ino_t>> inputs;
  // An input that does not exist is left out here without a message; the failure shows when
  // ProcessFile tries to load it.
  for (const std::string& file : files)
    if (const auto identity = FileIdentity(file)) inputs.insert(*identity);
  std::map<std::string, std::string> writer;  // output -> the file that writes it
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    // Normalising lets spellings such as "out/./a" and "out/a" meet as the same key in writer. The
    // extension is added to the text afterwards, so a dot already in the name is kept: "a.b"
    // becomes "a.b.png".
    std::string output = (fs::path(folder) / names[i]).lexically_normal().string() + "." +
                         rfx::FileFormatExtension(format);
    // emplace keeps the first writer of an output. With "x.bmp", "x.jpg" and "x.tif" all going to
    // "x.png", both clashes name "x.bmp" as the earlier file.
    const auto [it, added] = writer.emplace(output, file);
    if (!added)
      named.clashes.push_back("'" + it->second + "' and '" + file + "' would both write '" +
                              output + "'");
    const auto identity = FileIdentity(output);
    named.exists.push_back(identity.has_value());
    // The comparison is by file identity and not by name, so an output that reaches an input
    // through a link is caught too. It is made against all inputs, not just the one this output
    // comes from.
    if (identity && inputs.count(*identity) && !mayReplaceInputs)
      named.clashes.push_back("'" + output + "' (from '" + file + "') would overwrite an input");
    named.outputs.push_back(std::move(output));
  }
  return named;
}

// The settings checked: their steps (colours from the settings where a
// step has none) and how files are written.
Status CheckedBatch(const BatchSettings& settings, std::vector<CheckedStep>& steps,
                    rfx::EncodeOptions& encoding) {
  // A recipe and loose settings exclude each other, so it is never unclear which colour or second
  // picture a step uses.
  if (settings.recipe && (!settings.steps.empty() || settings.color || !settings.second.empty()))
    return Fail(ErrorCode::BadOptions,
                "a recipe carries its steps, colors and second pictures: no steps, color or "
                "second with it");
  if (!settings.recipe && settings.steps.empty())
    return Fail(ErrorCode::BadValue, "no steps to run");
  steps.resize(settings.steps.size());
  for (std::size_t i = 0; i < settings.steps.size(); ++i) {
    CheckedStep& checked = steps[i];
    // needSecond is false because a batch's second picture is a file named in the settings; the
    // check for a Blend step just below takes its place.
    if (Status status =
            CheckStep(settings.steps[i], i, settings.reading.limitPixels, false, checked);
        !status)
      return status;
    if (checked.row->kind == rfx::RunKind::Blend && settings.second.empty())
      return Fail(ErrorCode::MissingSecond, "step " + std::to_string(i + 1) + " (" +
                                                checked.row->label +
                                                "): needs a second picture's file");
    // A step's own colour wins over the batch's; the shared one only fills the gap.
    if (!settings.steps[i].color && settings.color)
      checked.color = rfx::PackColor(settings.color->r, settings.color->g, settings.color->b);
  }
  return EncodingFor(InternalFormat(settings.saving.format.value_or(Format::Png)), settings.saving,
                     encoding);
}

Status CheckBatch(const BatchSettings& settings) {
  std::vector<CheckedStep> steps;
  rfx::EncodeOptions encoding;
  return CheckedBatch(settings, steps, encoding);
}

BatchPlan PlanBatch(std::span<const std::string> files, const std::string& folder, Format format) {
  BatchPlan plan;
  // The folder is checked before any naming, so an unusable folder is reported alone, without a
  // list of clashes.
  if (const std::optional<std::string> trouble = UnwritableFolder(folder)) {
    plan.status = Fail(ErrorCode::WriteFailed, folder + ": " + *trouble);
    return plan;
  }
  std::vector<std::string> names;
  for (const std::string& file : files) names.push_back(KeptName(file));
  BatchOutputs named = NameOutputs(files, names, folder, InternalFormat(format), false);
  if (!named.clashes.empty()) {
    std::string reason;
    // All clashes go into one reason, one per line, so the caller can mend them together. The
    // outputs stay empty in that case.
    for (const std::string& clash : named.clashes) reason += (reason.empty() ? "" : "\n") + clash;
    plan.status = Fail(ErrorCode::BadBatch, reason);
    return plan;
  }
  plan.outputs = std::move(named.outputs);
  return plan;
}

FileDone ProcessFile(const std::string& input, const std::string& output,
                     const BatchSettings& settings, const Options& options) {
  FileDone done;
  // The run's seed comes first, then the batch's, then a fresh one. It is settled before any check
  // so that done.seed is filled in even when the file fails; passing it back as options.seed
  // starts the steps from the same seed.
  done.seed = options.seed ? *options.seed : settings.seed ? *settings.seed : rfx::crt::FreshSeed();
  if (Status status = CheckOptions(options); !status) {
    done.status = std::move(status);
    return done;
  }
  std::vector<CheckedStep> checked;
  rfx::EncodeOptions encoding;
  if (Status status = CheckedBatch(settings, checked, encoding); !status) {
    done.status = std::move(status);
    return done;
  }
  const rfx::LoadOptions reading = InternalReading(settings.reading);
  const rfx::FileFormat format = InternalFormat(settings.saving.format.value_or(Format::Png));
  done.status = Guarded(options.threads, [&]() -> Status {
    std::string why;
    std::optional<rfx::Picture> second;
    if (!settings.second.empty()) {
      // The second picture is read before the input, and done.file tells which of the two could
      // not be read.
      std::optional<rfx::LoadedPicture> loaded = rfx::LoadPicture(settings.second, reading, &why);
      if (!loaded) {
        done.file = settings.second;
        return Fail(ErrorCode::ReadFailed, settings.second + ": " + why);
      }
      second = std::move(loaded->picture);
    }
    std::optional<rfx::LoadedPicture> loaded = rfx::LoadPicture(input, reading, &why);
    if (!loaded) {
      done.file = input;
      return Fail(ErrorCode::ReadFailed, input + ": " + why);
    }
    done.warning = loaded->warning;
    rfx::ScratchPicture scratch(loaded->picture.Width(), loaded->picture.Height());
    if (settings.recipe) {
      Status status =
          Replay(*settings.recipe, loaded->picture, *scratch, done.seed, options, settings.reading);
      if (!status) {
        if (status.code == ErrorCode::ReadFailed) done.file = input;
        return status;
      }
    } else {
      StepRun run;
      run.threads = options.threads;
      run.seed = done.seed;
      run.cancel = options.cancel;
      if (!RunCheckedSteps(checked, loaded->picture, *scratch, second ? &*second : nullptr, run))
        return Fail(ErrorCode::Cancelled, "cancelled");
    }
    // encoding borrows the metadata inside loaded, so the save has to happen while loaded is
    // alive, within this same lambda.
    if (!settings.saving.strip) encoding.metadata = &loaded->metadata;
    if (!rfx::SavePictureFile(output, loaded->picture, &why, format, encoding)) {
      done.file = output;
      return Fail(ErrorCode::WriteFailed, output + ": " + why);
    }
    return {};
  });
  return done;
}

}  // namespace rasterfx
