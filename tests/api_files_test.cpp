// SPDX-License-Identifier: MIT
// The library's files, recipes and batches, and the layouts and spellings
// its callers bring: each against what the command line does with the same
// input, or against values worked out by hand.
#include <gtest/gtest.h>
#include <rasterfx/files.h>
#include <rasterfx/rasterfx.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rasterfx::ErrorCode;

// RFX_SOURCE_DIR has to be a string literal, as it is joined to the text after it before
// compilation; the closing slash lets the tests append a file name with a plain +.
const std::string kFixtures = RFX_SOURCE_DIR "/tests/fixtures/";

// Reads the whole file untouched by text conversion. A file that can't be opened gives an empty
// vector, not an error, so a missing output shows up as a failed byte comparison in the caller.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture's pixels as packed RGB rows, top row first.
std::vector<std::uint8_t> Rgb(const rasterfx::ImageView& image) {
  // The cast comes before the multiplication by width and height, so the size is worked out in
  // std::size_t and not in int.
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(image.width) * image.height);
  const rasterfx::MutableImageView out{rgb.data(), image.width, image.height,
                                       3 * static_cast<std::size_t>(image.width)};
  // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
  // one. Input of another stride, row order or channel order is turned into one packed form here,
  // which is what lets callers compare results with ==.
  EXPECT_TRUE(rasterfx::Copy(image, out));
  return rgb;
}

// Gives each test a directory of its own, made before the body and removed with its contents after
// it, also when an ASSERT ends the body early.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the test's name keeps
    // the tests of one program apart.
    dir_ = fs::temp_directory_path() /
           ("rasterfx-api-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

using ApiFiles = TempDir;

TEST_F(ApiFiles, ReadWithMetadataWrittenAndReadBack) {
  // The JPEG is decoded once and later checks compare with that decoded picture, so JPEG's own
  // loss plays no part.
  rasterfx::Loaded loaded = rasterfx::Load(kFixtures + "jpeg-exif-icc.jpg");
  ASSERT_TRUE(loaded.status) << loaded.status.reason;
  const rasterfx::Image& image = loaded.image;
  // The fixture must really carry both kinds of metadata, or the stripped picture at the end would
  // pass without anything having been removed.
  ASSERT_FALSE(image.GetMetadata().icc.empty());
  ASSERT_FALSE(image.GetMetadata().exif.empty());

  // PNG keeps the pixels and the profile; Encode gives the bytes Save writes.
  const fs::path png = dir_ / "out.png";
  // No options are given, so the format comes from the name's ending.
  ASSERT_TRUE(rasterfx::Save(image, png.string()));
  rasterfx::SaveOptions asPng;
  // Encode has no file name to go by, so the format is named here; the bytes can equal the saved
  // file's only if both calls also agree on all the other defaults.
  asPng.format = rasterfx::Format::Png;
  const rasterfx::Encoded encoded = rasterfx::Encode(image, asPng);
  ASSERT_TRUE(encoded.status) << encoded.status.reason;
  EXPECT_EQ(encoded.bytes, ReadBytes(png));
  const rasterfx::Loaded back = rasterfx::Load(encoded.bytes);
  ASSERT_TRUE(back.status) << back.status.reason;
  EXPECT_EQ(Rgb(back.image.View()), Rgb(image.View()));
  // Only the profile is compared after the PNG round trip; the EXIF data is looked at again only
  // for the stripped picture.
  EXPECT_EQ(back.image.GetMetadata().icc, image.GetMetadata().icc);

  // Stripped: nothing beside the pixels.
  rasterfx::SaveOptions strip = asPng;
  // The copy of asPng already has its format, so strip is the one setting that differs from the
  // first encoding.
  strip.strip = true;
  // The encoded bytes are a temporary that is gone after this statement, so the loaded picture has
  // to hold its own pixels.
  const rasterfx::Loaded bare = rasterfx::Load(rasterfx::Encode(image, strip).bytes);
  ASSERT_TRUE(bare.status);
  EXPECT_TRUE(bare.image.GetMetadata().icc.empty());
  EXPECT_TRUE(bare.image.GetMetadata().exif.empty());
}

TEST_F(ApiFiles, TheNewerFormatsLoadTheirCodecsFromBesideTheLibrary) {
  const rasterfx::Loaded loaded = rasterfx::Load(kFixtures + "webp-lossy.webp");
  ASSERT_TRUE(loaded.status) << loaded.status.reason;
  for (const rasterfx::Format format : {rasterfx::Format::Avif, rasterfx::Format::Jxl}) {
    rasterfx::SaveOptions saving;
    saving.format = format;
    // True for Jxl and false for Avif, which decides below how closely the picture read back is
    // compared.
    saving.lossless = format == rasterfx::Format::Jxl;
    const rasterfx::Encoded encoded = rasterfx::Encode(loaded.image, saving);
    ASSERT_TRUE(encoded.status) << encoded.status.reason;
    const rasterfx::Loaded back = rasterfx::Load(encoded.bytes);
    ASSERT_TRUE(back.status) << back.status.reason;
    EXPECT_EQ(back.image.Width(), loaded.image.Width());
    // Lossy output may change the pixel values, so for Avif the width is the only thing compared;
    // lossless Jxl must give back the same bytes.
    if (saving.lossless) {
      EXPECT_EQ(Rgb(back.image.View()), Rgb(loaded.image.View()));
    }
  }
}

TEST_F(ApiFiles, ErrorsAreOfTheirKindAndNameTheFile) {
  std::vector<std::uint8_t> pixels(4 * 3 * 3, 9);
  // Four pixels of three bytes make the stride of 12, and three such rows fill the 36 bytes. The
  // view only points at the vector, which must stay alive while it is used.
  const rasterfx::ImageView small{pixels.data(), 4, 3, 12};
  const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  const rasterfx::Status missing = rasterfx::Load((dir_ / "none.png").string()).status;
  EXPECT_EQ(missing.code, ErrorCode::ReadFailed);
  EXPECT_NE(missing.reason.find("none.png"), std::string::npos) << missing.reason;
  // Bytes that are in no picture format fail with the same code as a missing file. There is no
  // file to name here, so only the code is checked.
  EXPECT_EQ(rasterfx::Load(std::span<const std::uint8_t>(junk)).status.code, ErrorCode::ReadFailed);
  // The directory "no" was never made, so the file can't be created; Save doesn't make missing
  // parent directories.
  const rasterfx::Status unwritable = rasterfx::Save(small, (dir_ / "no" / "x.png").string());
  EXPECT_EQ(unwritable.code, ErrorCode::WriteFailed);
  EXPECT_NE(unwritable.reason.find("x.png"), std::string::npos) << unwritable.reason;
  // An ending that isn't an output format is an error in the request, not in writing, and it must
  // be found before a file is created.
  EXPECT_EQ(rasterfx::Save(small, (dir_ / "x.ppm").string()).code, ErrorCode::BadOptions);
  EXPECT_FALSE(fs::exists(dir_ / "x.ppm"));

  struct Case {
    rasterfx::Format format;
    rasterfx::SaveOptions options;
    const char* reason;  // none: the options fit
  };
  // Starts from default options and changes one field, so each case below fails or passes for that
  // field alone.
  auto with = [](auto change) {
    rasterfx::SaveOptions options;
    change(options);
    return options;
  };
  // The limits are tried from both sides: quality 1 fits and 101 is one too many, and compression
  // "10" is one past png's 9. The compression strings mean different things by format: "lzw" fits
  // Tiff, while "zip" doesn't. The reasons are fragments that the message must contain.
  const Case cases[] = {
      {rasterfx::Format::Png, with([](auto& o) { o.quality = 50; }),
       "quality is for jpg, webp, avif and jxl, not png output"},
      {rasterfx::Format::Jpeg, with([](auto& o) { o.quality = 101; }), "must be 1..100, not 101"},
      {rasterfx::Format::Jpeg, with([](auto& o) { o.quality = 1; }), nullptr},
      {rasterfx::Format::Png, with([](auto& o) { o.compression = "10"; }),
       "compression for png takes 0..9, not '10'"},
      {rasterfx::Format::Tiff, with([](auto& o) { o.compression = "lzw"; }), nullptr},
      {rasterfx::Format::Tiff, with([](auto& o) { o.compression = "zip"; }),
       "none, deflate or lzw"},
      {rasterfx::Format::Jpeg, with([](auto& o) { o.lossless = true; }), "lossless is for webp"},
      {rasterfx::Format::Png, with([](auto& o) { o.subsampling = "4:2:0"; }),
       "is for jpg, not png"},
      {rasterfx::Format::Jpeg, with([](auto& o) { o.subsampling = "4:1:1"; }), "not '4:1:1'"},
  };
  for (const Case& c : cases) {
    const rasterfx::Status status = rasterfx::CheckSaveOptions(c.format, c.options);
    // Has to come before the search below, as std::string::find must not be given a null pointer.
    if (!c.reason) {
      EXPECT_TRUE(status) << status.reason;
      continue;
    }
    EXPECT_EQ(status.code, ErrorCode::BadOptions) << c.reason;
    EXPECT_NE(status.reason.find(c.reason), std::string::npos) << status.reason;
  }
}

// Four-byte pixels: the fourth byte (an alpha) is neither read nor written,
// and the three others give the bytes of packed pixels.
TEST(ApiLayouts, FourBytePixelsKeepTheirFourthByte) {
  const int w = 7, h = 5;
  std::vector<std::uint8_t> rgb(3 * w * h), rgba(4 * w * h);
  for (int i = 0; i < w * h; ++i) {
    // The values wrap at 256: the last pixel, i = 34, has 34 * 7 + 2 * 50 = 338 in its third
    // channel, stored as 82.
    for (int c = 0; c < 3; ++c)
      rgb[3 * i + c] = rgba[4 * i + c] = static_cast<std::uint8_t>(i * 7 + c * 50);
    // With 35 pixels these run from 200 to 234 without repeating, so a fourth byte that moved
    // along with its pixel would be noticed.
    rgba[4 * i + 3] = static_cast<std::uint8_t>(200 + i % 50);
  }
  // A copy of the whole buffer, though only the byte at 4 * i + 3 of each pixel is used later.
  const std::vector<std::uint8_t> alpha = rgba;
  const rasterfx::MutableImageView packed{rgb.data(), w, h, 3 * w};
  rasterfx::MutableImageView four{rgba.data(), w, h, 4 * w};
  // The row stride of 28 doesn't tell the library how wide a pixel is; the step from pixel to
  // pixel is set on its own.
  four.pixelStride = 4;
  const rasterfx::Step step("Twirl", 300);
  ASSERT_TRUE(rasterfx::Apply(packed, packed, step));
  // Input and output are the same view, so the twirl must move the three colour bytes while the
  // fourth stays in place.
  ASSERT_TRUE(rasterfx::Apply(four, four, step));
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgba[4 * i + c], rgb[3 * i + c]) << i;
    ASSERT_EQ(rgba[4 * i + 3], alpha[4 * i + 3]) << i;
  }
  // Copy between the layouts, either channel order, keeps them too.
  rasterfx::MutableImageView bgrx = four;
  // Same memory as four, with only the meaning of the channels changed.
  bgrx.channels = rasterfx::ChannelOrder::BGR;
  std::vector<std::uint8_t> again(rgb.size());
  // From here the memory holds blue first, so it must be read through bgrx; reading it through
  // four would give red and blue exchanged.
  ASSERT_TRUE(rasterfx::Copy(four, bgrx));  // in place: red and blue change places
  ASSERT_TRUE(rasterfx::Copy(bgrx, rasterfx::MutableImageView{again.data(), w, h, 3 * w}));
  EXPECT_EQ(again, rgb);
  EXPECT_EQ(rgba[3], alpha[3]);
  // Two bytes can't hold the three channels of a pixel, so the view is refused.
  four.pixelStride = 2;
  EXPECT_EQ(rasterfx::Apply(four, four, step).code, ErrorCode::BadImage);
}

TEST(ApiLayouts, EachPictureOfABatchIsItsOwnRun) {
  const int w = 9, h = 6, n = 3;
  std::vector<std::uint8_t> in(3 * w * h * n), out(in.size()), one(3 * w * h);
  // The pattern repeats after 256 bytes and a picture takes 3 * 9 * 6 = 162, so the three pictures
  // differ: they begin with 7, 165 and 67.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 31 + 7);
  std::vector<rasterfx::ImageView> ins;
  std::vector<rasterfx::MutableImageView> outs;
  for (int i = 0; i < n; ++i) {
    ins.push_back({in.data() + 3 * w * h * i, w, h, 3 * w});
    outs.push_back({out.data() + 3 * w * h * i, w, h, 3 * w});
  }
  const std::vector<rasterfx::Step> steps{{"Noise", 300}, {"Oil Paint", 2}};
  rasterfx::Options options;
  // One seed for the whole batch. Noise draws random numbers, so pictures sharing one running
  // sequence would differ from the single runs below from the second picture on.
  options.seed = 5;
  ASSERT_TRUE(rasterfx::ApplyEach(ins, outs, steps, options));
  for (int i = 0; i < n; ++i) {
    // The same seed is used for each picture, so the batch must start the sequence again for each
    // of them. The buffer is reused, as each run overwrites all of it.
    ASSERT_TRUE(rasterfx::Apply(ins[i], {one.data(), w, h, 3 * w}, steps, options));
    EXPECT_TRUE(std::equal(one.begin(), one.end(), out.begin() + 3 * w * h * i)) << i;
  }
}

TEST(ApiSteps, SpeltAsTheCommandLineSpellsThem) {
  const int twirl = rasterfx::FindEffect("Twirl")->id;
  // For texts that are refused, id and value are placeholders that are never compared; reason is a
  // part of the message, empty where the text is accepted.
  struct Case {
    std::string text;
    int id;
    std::optional<int> value;
    ErrorCode code;
    const char* reason;
  };
  // After "=" stands a slider position, after "@" the value as shown: Brightness shown as -20 is
  // position 235. Labels match in any case, and a number is taken as an id. 4294967300 is 2^32 +
  // 4, so cut to 32 bits it would become id 4; it has to be refused as written.
  const Case cases[] = {
      {"Flip Both", rasterfx::FindEffect("Flip Both")->id, std::nullopt, ErrorCode::Ok, ""},
      {"twirl=300", twirl, 300, ErrorCode::Ok, ""},
      {std::to_string(twirl) + "=12", twirl, 12, ErrorCode::Ok, ""},
      {"Brightness@-20", rasterfx::FindEffect("Brightness")->id, 235, ErrorCode::Ok, ""},
      {"Twirl", 0, std::nullopt, ErrorCode::BadValue, "needs a value: EFFECT@V"},
      {"Twirl=511", 0, std::nullopt, ErrorCode::BadValue, "must be 0..510, not '511'"},
      {"Twirl=x", 0, std::nullopt, ErrorCode::BadValue, "not 'x'"},
      {"Flip Both=1", 0, std::nullopt, ErrorCode::BadValue, "takes no value"},
      {"Glow", 0, std::nullopt, ErrorCode::UnknownEffect, "unknown effect 'Glow'"},
      {"4294967300=1", 0, std::nullopt, ErrorCode::UnknownEffect, "'4294967300'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const rasterfx::ParsedStep parsed = rasterfx::ParseStep(c.text);
    EXPECT_EQ(parsed.status.code, c.code) << parsed.status.reason;
    // An empty reason is found at position 0, so this line holds for the accepted texts too.
    EXPECT_NE(parsed.status.reason.find(c.reason), std::string::npos) << parsed.status.reason;
    if (c.code != ErrorCode::Ok) continue;
    EXPECT_EQ(parsed.step.id, c.id);
    EXPECT_EQ(parsed.step.value, c.value);
  }
  // 0.505 lies midway between positions 50 and 51. It isn't rounded to either; the message offers
  // both.
  const rasterfx::ShownPosition contrast =
      rasterfx::PositionShowing(*rasterfx::FindEffect("Contrast"), 0.505);
  EXPECT_EQ(contrast.status.code, ErrorCode::BadValue);
  EXPECT_NE(contrast.status.reason.find("0.50 (position 50) or 0.51"), std::string::npos)
      << contrast.status.reason;
}

using ApiBatch = TempDir;

TEST_F(ApiBatch, RecipesReplayAsTheirStepsWithTheirSeeds) {
  // The seed belongs to the step it is indented under, so Noise has one here and Twirl has none.
  const rasterfx::RecipeRead read = rasterfx::ParseRecipe(
      "rasterfx recipe 1\nstep Noise\n  value 300\n  seed 77\nstep Twirl\n  value 100\n");
  ASSERT_TRUE(read.status) << read.status.reason;
  ASSERT_EQ(read.recipe.Steps().size(), 2u);
  EXPECT_EQ(read.recipe.Steps()[0].seed, 77u);
  rasterfx::Loaded image = rasterfx::Load(kFixtures + "bmp-24bit.bmp");
  ASSERT_TRUE(image.status);
  // Must be taken before the recipe is applied, since Apply changes the loaded picture in place.
  const std::vector<std::uint8_t> before = Rgb(image.image.View());
  ASSERT_TRUE(rasterfx::Apply(image.image, read.recipe));

  std::vector<std::uint8_t> expected = before;
  const int w = image.image.Width(), h = image.image.Height();
  // Laid out as Rgb writes its rows, so the result can be compared directly with Rgb of the
  // recipe's picture.
  const rasterfx::MutableImageView view{expected.data(), w, h, 3 * static_cast<std::size_t>(w)};
  rasterfx::Options seeded;
  seeded.seed = 77;
  ASSERT_TRUE(rasterfx::Apply(view, view, rasterfx::Step("Noise", 300), seeded));
  // Run without a seed, like the recipe's second step; the two can only agree because Twirl's
  // result doesn't depend on one.
  ASSERT_TRUE(rasterfx::Apply(view, view, rasterfx::Step("Twirl", 100)));
  EXPECT_EQ(Rgb(image.image.View()), expected);

  const rasterfx::RecipeRead damaged = rasterfx::ParseRecipe("rasterfx recipe 1\nstep Glow\n");
  EXPECT_EQ(damaged.status.code, ErrorCode::BadRecipe);
  EXPECT_NE(damaged.status.reason.find("line 2"), std::string::npos) << damaged.status.reason;
}

TEST_F(ApiBatch, NamesAreCheckedBeforeAnyWorkAndEachFileIsMadeWhole) {
  const std::string a = kFixtures + "bmp-24bit.bmp", b = kFixtures + "png-grey.png";
  // Each output is the input's name without its ending, put in the output directory with the
  // format's ending, in the order of the inputs.
  const rasterfx::BatchPlan plan =
      rasterfx::PlanBatch(std::vector<std::string>{a, b}, dir_.string(), rasterfx::Format::Png);
  ASSERT_TRUE(plan.status) << plan.status.reason;
  EXPECT_EQ(plan.outputs, (std::vector<std::string>{(dir_ / "bmp-24bit.png").string(),
                                                    (dir_ / "png-grey.png").string()}));

  // The two inputs lie in different directories but share the name bmp-24bit, so both would end up
  // in one output file.
  const rasterfx::BatchPlan twice =
      rasterfx::PlanBatch(std::vector<std::string>{a, kFixtures + "bad/bmp-24bit.bmp"},
                          dir_.string(), rasterfx::Format::Jpeg);
  EXPECT_EQ(twice.status.code, ErrorCode::BadBatch);
  EXPECT_NE(twice.status.reason.find("would both write"), std::string::npos);
  // Writing png-grey as PNG into the fixtures' own directory would give the path of the input
  // itself.
  const rasterfx::BatchPlan over =
      rasterfx::PlanBatch(std::vector<std::string>{b}, kFixtures, rasterfx::Format::Png);
  EXPECT_EQ(over.status.code, ErrorCode::BadBatch);
  EXPECT_NE(over.status.reason.find("would overwrite an input"), std::string::npos);
  // The output directory has to exist already; a missing one is reported when planning, before a
  // picture is read.
  EXPECT_EQ(rasterfx::PlanBatch(std::vector<std::string>{a}, (dir_ / "none").string(),
                                rasterfx::Format::Png)
                .status.code,
            ErrorCode::WriteFailed);

  rasterfx::BatchSettings settings;
  settings.steps = {{"Noise", 300}};
  settings.seed = 3;
  ASSERT_TRUE(rasterfx::CheckBatch(settings));
  const rasterfx::FileDone done = rasterfx::ProcessFile(a, plan.outputs[0], settings);
  ASSERT_TRUE(done.status) << done.status.reason;
  // The result reports the seed used, which is the one from the settings when they have one.
  EXPECT_EQ(done.seed, 3u);
  rasterfx::Loaded expected = rasterfx::Load(a);
  rasterfx::Options seeded;
  seeded.seed = 3;
  ASSERT_TRUE(rasterfx::Apply(expected.image, settings.steps, seeded));
  // The output is PNG, which loses nothing, so the file read back can be compared byte for byte
  // with the steps applied in memory.
  EXPECT_EQ(Rgb(rasterfx::Load(plan.outputs[0]).image.View()), Rgb(expected.image.View()));

  // A failed file is reported under its input's name and leaves no output behind.
  const rasterfx::FileDone missing =
      rasterfx::ProcessFile((dir_ / "none.png").string(), (dir_ / "o.png").string(), settings);
  EXPECT_EQ(missing.status.code, ErrorCode::ReadFailed);
  EXPECT_EQ(missing.file, (dir_ / "none.png").string());
  EXPECT_FALSE(fs::exists(dir_ / "o.png"));
  // AlphaBlend needs a second picture and the settings give none; CheckBatch finds this from the
  // settings alone, without a file.
  settings.steps = {{"AlphaBlend", 3}};
  EXPECT_EQ(rasterfx::CheckBatch(settings).code, ErrorCode::MissingSecond);
}

}  // namespace
