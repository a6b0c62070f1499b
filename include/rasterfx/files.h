// SPDX-License-Identifier: MIT
// rasterfx's files: pictures read and written with what they hold beside
// their pixels, recipes, and the files of a batch, as rasterfx-cli reads and
// writes them.
//
//   #include <rasterfx/files.h>
//
//   rasterfx::Loaded loaded = rasterfx::Load("photo.jpg");
//   if (!loaded.status) return fail(loaded.status.reason);
//   const rasterfx::Status ran = rasterfx::Apply(loaded.image, rasterfx::Step("Twirl", 90));
//   rasterfx::SaveOptions saving;
//   saving.quality = 85;
//   const rasterfx::Status saved = rasterfx::Save(loaded.image, "twirled.jpg", saving);
//
// As in rasterfx.h nothing here exits, throws or writes to the standard
// streams, and a library call changes nothing of the process (its file
// descriptors, signals or environment).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rasterfx/rasterfx.h"

namespace rasterfx {

// ---- Pictures read from files ----------------------------------------------

// What a file holds beside its pixels.
struct Metadata {
  std::vector<std::uint8_t> icc;   // the ICC profile as stored; empty: none
  std::vector<std::uint8_t> exif;  // EXIF from its "II"/"MM" header on; empty: none
  std::vector<std::uint8_t> xmp;   // the XMP packet as stored; empty: none
  std::vector<std::uint8_t> iptc;  // the IPTC records; empty: none
  double xDpi = 0, yDpi = 0;       // pixels an inch; 0: not said
  // The EXIF orientation (1..8) of the pixels as they are: 1 once turned
  // upright, or when the file does not say.
  int orientation = 1;
};

struct LoadOptions {
  // Take what decodes of a file cut short or damaged (Image::Warning says
  // what was wrong) instead of refusing it.
  bool lenient = false;
  // Turn the picture upright as the file says (its EXIF orientation, HEIF's
  // rotation and mirror).
  bool autorotate = true;
  // The largest picture taken, in pixels; 0: what this machine's memory
  // holds. A file that claims more is refused from its header.
  std::int64_t limitPixels = 0;
  // At most this many threads for the decoders that use several; 0: every
  // core.
  int threads = 0;
};

// A picture the library holds, with its metadata: read by Load, changed by
// Apply in place, written by Save and Encode. Its pixels are reached
// through View (3 bytes a pixel, blue-green-red, bottom row first, as the
// effects work on them: no copy is made for a run).
class RASTERFX_API Image {
 public:
  Image();
  ~Image();
  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;

  // False for an image that holds no picture (of a failed Load).
  explicit operator bool() const;
  int Width() const;
  int Height() const;
  ImageView View() const;
  MutableImageView View();
  Metadata& GetMetadata();
  const Metadata& GetMetadata() const;
  // A damaged file taken leniently: what was wrong ("JPEG data end too
  // early"); empty for a whole file.
  const std::string& Warning() const;
  // How the picture was read, where its user should know ("CMYK without a
  // usable ICC profile: converted without colour management"); else empty.
  const std::string& Notice() const;

  struct Data;

 private:
  friend Data& DataOf(Image&);
  std::unique_ptr<Data> data_;
};

struct [[nodiscard]] Loaded {
  Status status;
  Image image;
};

// Reads a picture file of any format rasterfx reads (BMP, PNG, JPEG, TIFF,
// GIF, WebP, HEIF, AVIF, JPEG XL, TGA, ICO, CUR, SVG, WMF, EMF), recognised
// by its content. A file that cannot be opened or read, is no picture, is
// damaged (unless lenient) or too large is ErrorCode::ReadFailed, with the
// reason.
RASTERFX_API Loaded Load(const std::string& path, const LoadOptions& options = {});
// The same for a file's bytes held in memory.
RASTERFX_API Loaded Load(std::span<const std::uint8_t> bytes, const LoadOptions& options = {});

// Applies the steps to the image in place, its metadata kept: the same
// bytes as Apply on a view of it, without the copies in and out. A
// cancelled run leaves the image as the last step finished made it.
RASTERFX_API Status Apply(Image& image, std::span<const Step> steps, const Options& options = {});
RASTERFX_API Status Apply(Image& image, const Step& step, const Options& options = {});

// ---- Writing pictures ------------------------------------------------------

enum class Format { Bmp, Png, Jpeg, Tiff, Webp, Avif, Jxl };

// "bmp", "png", "jpg" or "jpeg", "tif" or "tiff", "webp", "avif", "jxl", in
// any case; none for another name.
RASTERFX_API std::optional<Format> FormatFromName(std::string_view name);
// The usual extension: "bmp", "png", "jpg", "tif", "webp", "avif", "jxl".
RASTERFX_API const char* Extension(Format format);
// The format a path's extension names ("x.JPG": Jpeg); none for a name
// without one of these extensions.
RASTERFX_API std::optional<Format> FormatOfPath(std::string_view path);

struct SaveOptions {
  // None: the format the path's extension names (Save), PNG (Encode).
  std::optional<Format> format;
  // 1..100, for JPEG, WebP, AVIF and JPEG XL; none: the format's default.
  std::optional<int> quality;
  // WebP and JPEG XL: lossless instead of a quality.
  bool lossless = false;
  // PNG: "0".."9"; TIFF: "none", "deflate" or "lzw"; none: the default.
  std::optional<std::string> compression;
  // JPEG's chroma subsampling: "4:2:0", "4:2:2" or "4:4:4"; none: 4:4:4
  // from quality 90 up, 4:2:0 below.
  std::optional<std::string> subsampling;
  // PNG: a picture whose every pixel is grey is written as a grey PNG.
  bool greyWhenGrey = true;
  // What is written beside the pixels, where the format holds it: the
  // image's own metadata when none is given (Save and Encode of an Image),
  // nothing with strip.
  const Metadata* metadata = nullptr;
  bool strip = false;
  // At most this many threads for the encoders that use several; 0: every
  // core.
  int threads = 0;
  // Set from any thread to stop a Save: once the picture is encoded, no
  // file is written (ErrorCode::Cancelled) and one it would replace stays.
  const std::atomic<bool>* cancel = nullptr;
};

// The options' trouble for a format: a quality for PNG, a compression that
// is not the format's, ... (ErrorCode::BadOptions); ok when they fit.
RASTERFX_API Status CheckSaveOptions(Format format, const SaveOptions& options);

// Writes the picture to path. The file appears only once it is written
// whole (an existing one is replaced then); ErrorCode::WriteFailed with the
// reason otherwise.
RASTERFX_API Status Save(const Image& image, const std::string& path,
                         const SaveOptions& options = {});
RASTERFX_API Status Save(const ImageView& image, const std::string& path,
                         const SaveOptions& options = {});

// The bytes of the file Save would write.
struct [[nodiscard]] Encoded {
  Status status;
  std::vector<std::uint8_t> bytes;
};
RASTERFX_API Encoded Encode(const Image& image, const SaveOptions& options = {});
RASTERFX_API Encoded Encode(const ImageView& image, const SaveOptions& options = {});

// ---- Recipes ---------------------------------------------------------------

// Steps saved by the window's "Save Recipe..." or written by hand: each an
// effect with its value, colour, the seed of the numbers it drew and the
// file of its second picture.
class RASTERFX_API Recipe {
 public:
  struct StepInfo {
    std::string effect;  // the effect's label
    std::optional<int> value;
    Color color;
    std::optional<std::uint32_t> seed;
    std::string second;  // the second picture's file; empty: none
  };

  Recipe();
  ~Recipe();
  Recipe(const Recipe&);
  Recipe& operator=(const Recipe&);
  Recipe(Recipe&&) noexcept;
  Recipe& operator=(Recipe&&) noexcept;

  const std::vector<StepInfo>& Steps() const;
  // The recipe as a file holds it, ended by a line feed.
  const std::string& Text() const;

  struct Data;

 private:
  friend const Data& DataOf(const Recipe&);
  friend Recipe MakeRecipe(std::shared_ptr<const Data>);
  std::shared_ptr<const Data> data_;
};

struct [[nodiscard]] RecipeRead {
  Status status;
  Recipe recipe;
};

// A recipe file; second pictures named relative to it are made absolute. A
// file that cannot be read is ErrorCode::ReadFailed; a damaged one
// ErrorCode::BadRecipe ("line 3: ...").
RASTERFX_API RecipeRead LoadRecipe(const std::string& path);
// A recipe's text, second pictures relative to folder.
RASTERFX_API RecipeRead ParseRecipe(std::string_view text, const std::string& folder = {});

// Replays the recipe on in, into out (the same rules as Apply). Steps with
// a seed of their own keep it; the others start from Options::seed, or a
// fresh one. Second pictures are read with reading; one that cannot be is
// ErrorCode::ReadFailed.
RASTERFX_API Status Apply(const ImageView& in, const MutableImageView& out, const Recipe& recipe,
                          const Options& options = {}, const LoadOptions& reading = {});
RASTERFX_API Status Apply(Image& image, const Recipe& recipe, const Options& options = {},
                          const LoadOptions& reading = {});

// ---- Batches ---------------------------------------------------------------

// What every file of a batch gets: steps (or a recipe in their place), a
// seed, a colour, a second picture's file, and how files are read and
// written. The format is saving.format, PNG when none.
struct BatchSettings {
  std::vector<Step> steps;  // their second pictures come from `second`
  std::optional<Recipe> recipe;
  std::optional<std::uint32_t> seed;
  std::optional<Color> color;
  std::string second;  // empty: none
  LoadOptions reading;
  SaveOptions saving;
};

// The settings checked as a batch checks them before any work (steps,
// blend steps with their file, the writing options against the format).
RASTERFX_API Status CheckBatch(const BatchSettings& settings);

// The outputs of files written into folder as rasterfx-cli batch names them
// (FOLDER/NAME.EXT, NAME the file's name without its extension and
// folders), checked before any work: the folder can be written
// (ErrorCode::WriteFailed), no two files write one name and no output
// overwrites an input (ErrorCode::BadBatch with every clash, a line each).
struct [[nodiscard]] BatchPlan {
  Status status;
  std::vector<std::string> outputs;
};
RASTERFX_API BatchPlan PlanBatch(std::span<const std::string> files, const std::string& folder,
                                 Format format);

// One file of a batch: read (upright; leniently as settings say), the steps
// run, written whole to output with the file's metadata (none with
// saving.strip). Without a seed the file draws its own: seed says which.
struct [[nodiscard]] FileDone {
  Status status;           // ReadFailed or WriteFailed name the file in `file`
  std::string file;        // the file at fault
  std::uint32_t seed = 0;  // the seed the steps ran with
  std::string warning;     // of a file taken leniently
};
RASTERFX_API FileDone ProcessFile(const std::string& input, const std::string& output,
                                  const BatchSettings& settings, const Options& options = {});

}  // namespace rasterfx
