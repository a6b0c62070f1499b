// SPDX-License-Identifier: MIT
// PNG: libspng reading every kind of file as stored, our own writer's files
// read back by us, Qt and ImageMagick, damaged and lying files.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "files/codec.h"
#include "files/codec_module.h"
#include "io_util.h"
#include "test_util.h"

namespace rfx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ImageMagick is the independent judge here. The tests that call Convert assert its success, so
// they fail on a machine without this binary at this path.
constexpr char kConvert[] = "/usr/bin/convert-im6.q16";

// The process id in the name keeps test processes that run side by side out of one another's
// files. An existing directory is no error, so repeated calls in one process give the same place.
fs::path TempDir() {
  const fs::path dir = fs::temp_directory_path() / ("rfx_png_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// Stream buffer iterators take the bytes raw, white space included. A file that can't be opened
// gives an empty result, not an error, so a wrong path shows up later as a size or decoding
// failure.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, closed at the end of the statement, so the bytes have left this
// process before Convert starts another one to read them.
void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The arguments go through the shell unquoted: spaces split them, and the paths put into them must
// hold none. True means that the command ran and exited with 0; what it printed as errors is
// dropped.
bool Convert(const std::string& arguments) {
  return std::system((std::string(kConvert) + " " + arguments + " 2>/dev/null").c_str()) == 0;
}

// Smooth colours with a little noise, as a photo has: every filter wins
// somewhere.
Picture PhotoLike(int w, int h, unsigned seed) {
  // The standard fixes the output of mt19937, and the code takes remainders instead of a library
  // distribution, so a seed gives the same picture with each standard library.
  std::mt19937 gen(seed);
  Picture picture(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.pixels.At(x, r);
      // Noise from -4 to 4. The remainder is made an int before the subtraction, which would wrap
      // round if done unsigned.
      const int noise = static_cast<int>(gen() % 9) - 4;
      // A ramp from 0 at the left edge to 255 at the right: of 33 columns, column 16 gives 16 *
      // 255 / 32 = 127 before the noise. The max keeps a picture one pixel wide from dividing by
      // zero, and the clamp keeps noise at the ends from wrapping.
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / std::max(1, w - 1) + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(r * 255 / std::max(1, h - 1) - noise, 0, 255));
      // This channel is meant to wrap: its slope grows with row and column, and at x = 0 a noise
      // of -4 gives 252.
      p[2] = static_cast<std::uint8_t>((x * r + noise) & 0xFF);
    }
  return picture;
}

// A failed encode is recorded as a test failure but doesn't stop the caller, which goes on with
// whatever bytes were written.
Bytes Encode(const Picture& picture, int level = 6, const PictureMetadata* metadata = nullptr) {
  EncodeOptions options;
  options.pngCompression = level;
  options.metadata = metadata;
  Bytes out;
  std::string why;
  EXPECT_TRUE(EncodePng(picture, options, out, &why)) << why;
  return out;
}

// Strict by default, with a limit of 100 million pixels; the tests of damaged and lying files
// change these two.
std::optional<Decoded> Decode(const Bytes& file, std::string* why = nullptr, bool lenient = false,
                              std::int64_t maxPixels = 100'000'000) {
  DecodeOptions options;
  options.lenient = lenient;
  options.maxPixels = maxPixels;
  return DecodePng(file, options, why);
}

// PNG's numbers are big-endian. Each shifted byte is widened first, since a byte of 128 or more
// shifted by 24 would not fit an int. The bytes 0, 1, 0x86, 0xA0 give 100000.
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A file's chunks, as written: type and data.
struct Chunk {
  std::string type;
  // Length and CRC aren't kept: ChunkBytes makes both from the data, so a test can change, add or
  // drop chunks and still get a file with matching checksums.
  Bytes data;
};

// Starts behind the 8 bytes of signature. A chunk takes 12 bytes beside its data: length, type and
// CRC, 4 each. The lengths are taken at their word and the CRCs are not checked, so this is for
// whole files, not for damaged ones.
std::vector<Chunk> Chunks(const Bytes& file) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t size = Get32(&file[at]);
    chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                      Bytes(file.begin() + at + 8, file.begin() + at + 8 + size)});
    at += 12 + size;
  }
  return chunks;
}

// Lays out length, type, data and CRC, with both numbers big-endian.
Bytes ChunkBytes(const std::string& type, const Bytes& data) {
  Bytes out(4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(data.size() >> (24 - 8 * i));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length, hence the 4 bytes skipped at the front.
  uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(out.size() - 4));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  return out;
}

// Puts the PNG signature before the chunks and takes their order as given. It doesn't check that
// they make a valid file, which lets tests build wrong ones.
Bytes FileOf(const std::vector<Chunk>& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Chunk& chunk : chunks) {
    const Bytes bytes = ChunkBytes(chunk.type, chunk.data);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Bytes 10 and 11, the compression and filter methods, stay 0, the one value PNG defines for
// either.
Bytes Ihdr(std::uint32_t w, std::uint32_t h, int depth, int colorType, int interlace = 0) {
  Bytes data(13, 0);
  for (int i = 0; i < 4; ++i) {
    data[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    data[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  data[8] = static_cast<std::uint8_t>(depth);
  data[9] = static_cast<std::uint8_t>(colorType);
  data[12] = static_cast<std::uint8_t>(interlace);
  return data;
}

TEST(CodecPng, LooksLikePng) {
  EXPECT_TRUE(LooksLikePng(Encode(test::FlatPicture(1, 1, {1, 2, 3}))));
  // Differs from the signature in its eighth and last byte, so a check of the first few letters
  // would not do. The two-byte input below must be turned down for being too short.
  const Bytes notPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, 0};
  EXPECT_FALSE(LooksLikePng(notPng));
  EXPECT_FALSE(LooksLikePng(Bytes{0x89, 'P'}));
}

TEST(CodecPng, RoundTripAtEveryLevelAndOddSizes) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {5, 3}, {33, 17}, {301, 200}})
    for (int level = 0; level <= 9; ++level) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " level " + std::to_string(level));
      // The four sizes with an odd area get plain noise, which hardly compresses; 301 x 200 gets
      // the smooth picture. The level serves as the seed too, so the content changes from level to
      // level.
      const Picture picture =
          (w * h) % 2 ? test::RandomPicture(w, h, level) : PhotoLike(w, h, level);
      const Bytes file = Encode(picture, level);
      std::string why;
      const std::optional<Decoded> back = Decode(file, &why);
      ASSERT_TRUE(back) << why;
      EXPECT_EQ(back->picture, picture);
      EXPECT_TRUE(back->warning.empty());
    }
}

// A round trip through our own reader could hide a mistake made alike in writer and reader, so two
// decoders that share no code with the writer must give the same pixels.
TEST(CodecPng, WrittenFileReadsTheSameWithQtAndImageMagick) {
  const Picture picture = PhotoLike(517, 1400, 7);  // three bands
  const Bytes file = Encode(picture);
  std::string why;
  const std::optional<Picture> qt = LinkedQtCodecs()->read(-1, file, 1 << 30, &why);
  ASSERT_TRUE(qt) << why;
  EXPECT_EQ(*qt, picture);

  const fs::path png = TempDir() / "ours.png", raw = TempDir() / "ours.rgb";
  WriteAll(png, file);
  // The rgb: output is bare samples without a header, top row first, so its size alone shows
  // whether the dimensions were right.
  ASSERT_TRUE(Convert(png.string() + " -depth 8 rgb:" + raw.string()));
  const Bytes rgb = ReadAll(raw);
  ASSERT_EQ(rgb.size(), 3u * 517 * 1400);
  for (int y = 0; y < 1400; ++y)
    for (int x = 0; x < 517; ++x) {
      // Pictures keep their bottom row first and their pixels as blue, green, red. Row 1399 - y is
      // therefore the file's row y, and the channels are compared crosswise.
      const std::uint8_t* p = picture.pixels.At(x, 1399 - y);
      const std::uint8_t* q = &rgb[3 * (y * 517 + x)];
      ASSERT_TRUE(p[2] == q[0] && p[1] == q[1] && p[0] == q[2]) << x << "," << y;
    }
}

// Encodes the same picture in an arena of one thread and in one of two. The files must be equal
// byte for byte, not merely decode alike, so the division of the work must not show in the output.
TEST(CodecPng, BytesDoNotDependOnThreads) {
  const Picture picture = PhotoLike(1200, 700, 3);  // three bands
  for (int level : {1, 6, 9}) {
    Bytes one, two;
    tbb::task_arena(1).execute([&] { one = Encode(picture, level); });
    tbb::task_arena(2).execute([&] { two = Encode(picture, level); });
    EXPECT_EQ(one, two) << "level " << level;
  }
}

// What a pixel of ImageMagick's RGBA output gives over black, at 8 or 16
// bits a sample.
Bytes OverBlack(const Bytes& rgba, bool sixteen) {
  Bytes out;
  const std::size_t pixel = sixteen ? 8 : 4;
  // Steps by whole pixels; a part of one at the end is ignored and would show up as a difference
  // in size.
  for (std::size_t i = 0; i + pixel <= rgba.size(); i += pixel) {
    if (!sixteen) {
      // Blending over black leaves colour times alpha, and the 127 rounds to the nearest: 200 at
      // alpha 128 gives (25600 + 127) / 255 = 100. At alpha 255 the colour comes out unchanged.
      for (int c = 0; c < 3; ++c) out.push_back((rgba[i + c] * rgba[i + 3] + 127) / 255);
      continue;
    }
    // The high byte comes first because the raw output was asked for with -endian MSB.
    auto sample = [&](int c) { return std::uint32_t{rgba[i + 2 * c]} << 8 | rgba[i + 2 * c + 1]; };
    for (int c = 0; c < 3; ++c) {
      // Even 65535 * 65535 + 32767 still fits 32 unsigned bits. Blending happens at 16 bits and
      // the reduction to 8 comes after it; the other order could round to a different level.
      const std::uint32_t v = (sample(c) * sample(3) + 32767) / 65535;
      out.push_back(static_cast<std::uint8_t>((v * 255 + 32767) / 65535));
    }
  }
  return out;
}

// Turns a picture into the order that PNG files and raw RGB output use: top row first, red before
// blue. The tests use it to compare pixels with file bytes directly.
Bytes RgbOf(const Picture& picture) {
  Bytes out;
  for (int r = picture.Height() - 1; r >= 0; --r)
    for (int x = 0; x < picture.Width(); ++x) {
      const std::uint8_t* p = picture.pixels.At(x, r);
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  return out;
}

// The rows' bytes back from the filtered bytes of an 8-bit file of bpp
// samples a pixel, each row undone as its filter type says.
Bytes Unfilter(const Bytes& filtered, int w, int h, std::size_t bpp = 3) {
  const std::size_t n = bpp * static_cast<std::size_t>(w);
  // PNG treats the row above the first as zeros; the zero row spares the loop a special case.
  Bytes rows(n * h), zero(n, 0);
  for (int y = 0; y < h; ++y) {
    // In the filtered data a row takes n + 1 bytes, its filter type and then its samples.
    const std::uint8_t* in = &filtered[y * (n + 1)];
    std::uint8_t* row = &rows[y * n];
    const std::uint8_t* up = y > 0 ? &rows[(y - 1) * n] : zero.data();
    for (std::size_t i = 0; i < n; ++i) {
      // The neighbours to the left, above, and above to the left, 0 beyond the edges. They are
      // read from bytes already restored, so rows and bytes must be worked through in order.
      const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
      int predicted = 0;
      switch (in[0]) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          // The sum is taken as an int and may pass 255; adding in 8 bits first would give a wrong
          // average.
          predicted = (a + b) / 2;
          break;
        case 4: {
          // Paeth's predictor takes the neighbour nearest to a + b - c. For a = 10, b = 20, c = 12
          // that is 18, with distances 8, 2 and 6, so b is taken. Ties go to left, then above;
          // another order would restore wrong bytes.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          // Type 0 predicts nothing. A type past 4 fails the test here, and its row is then read
          // as unfiltered.
          EXPECT_EQ(in[0], 0) << "row " << y;
          break;
      }
      // Filtering works modulo 256, so the sum is meant to wrap: a stored 10 on a prediction of
      // 250 gives 4.
      row[i] = static_cast<std::uint8_t>(in[1 + i] + predicted);
    }
  }
  return rows;
}

// Checks the writer without its own reader: the IDAT data are joined and inflated with zlib, the
// filters undone by Unfilter, and the choice of filter for each row worked out again from the
// original pixels.
TEST(CodecPng, ImageDataIsOneZlibStreamOfTheFilteredRows) {
  // Bands of different sizes end on different bits of their last byte.
  // The last, noise about a middle grey, is where the average of the left
  // and upper neighbours predicts best.
  for (auto [w, h] : {std::pair{700, 1100}, {1001, 800}, {333, 2500}, {97, 61}})
    for (int level : {0, 1, 6, 9}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " level " + std::to_string(level));
      Picture picture = PhotoLike(w, h, level + w);
      if (w == 97) {
        // Replaces the smooth picture with noise from 96 to 159.
        std::mt19937 gen(level);
        for (int r = 0; r < h; ++r)
          for (int i = 0; i < 3 * w; ++i)
            picture.pixels.Row(r)[i] = static_cast<std::uint8_t>(96 + gen() % 64);
      }
      // Chunk borders mean nothing to the zlib stream, which may be cut anywhere, so the pieces
      // are joined before inflating.
      Bytes stream;
      for (const Chunk& chunk : Chunks(Encode(picture, level)))
        if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
      // zlib checks the header and the Adler-32 at the end.
      const std::size_t size = static_cast<std::size_t>(h) * (3 * w + 1);
      // One byte more than the rows need: a stream that holds too much then gives a total other
      // than size, instead of just filling the buffer.
      Bytes filtered(size + 1);
      z_stream z{};
      ASSERT_EQ(inflateInit(&z), Z_OK);
      z.next_in = stream.data();
      z.avail_in = static_cast<uInt>(stream.size());
      z.next_out = filtered.data();
      z.avail_out = static_cast<uInt>(filtered.size());
      // With the whole input and output at hand, one call must reach the end of the stream; any
      // other status means damaged data, a missing end or too much output.
      const int status = inflate(&z, Z_FINISH);
      inflateEnd(&z);
      ASSERT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
      // Input left over would be bytes behind the stream's checksum, which don't belong in the
      // image data.
      EXPECT_EQ(z.avail_in, 0u);
      ASSERT_EQ(z.total_out, size);
      filtered.resize(size);
      const Bytes rgb = RgbOf(picture);
      EXPECT_EQ(Unfilter(filtered, w, h), rgb);
      // Each row's filter: none at level 0, at 1 the first of those whose
      // bytes, read as signed, sum the least in size; from 2 up, as the
      // band's trial chose, that one, the first whose bytes sum the least
      // read as unsigned, or Sub.
      const std::size_t n = 3 * static_cast<std::size_t>(w);
      for (int y = 0; y < h; ++y) {
        // The two measures the writer may choose by, summed for each of the five filter types.
        long sums[5] = {}, plainSums[5] = {};
        for (std::size_t i = 0; i < n; ++i) {
          // Predictions come from the unfiltered picture, as in a real encoder, with zeros beyond
          // the left and top edges.
          const int x = rgb[y * n + i], a = i >= 3 ? rgb[y * n + i - 3] : 0;
          const int b = y > 0 ? rgb[(y - 1) * n + i] : 0;
          const int c = y > 0 && i >= 3 ? rgb[(y - 1) * n + i - 3] : 0;
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          const int predicted[5] = {0, a, b, (a + b) / 2,
                                    pa <= pb && pa <= pc ? a
                                    : pb <= pc           ? b
                                                         : c};
          for (int f = 0; f < 5; ++f) {
            // A difference of -1 is stored as 255: read as signed it adds 1 to the sum, read as
            // unsigned it adds 255. The two measures can therefore prefer different filters.
            sums[f] += std::abs(static_cast<std::int8_t>(x - predicted[f]));
            plainSums[f] += static_cast<std::uint8_t>(x - predicted[f]);
          }
        }
        // min_element gives the first of equal sums, so a tie goes to the lower filter type. At
        // level 1 the writer has to break ties the same way to pass.
        const int leastSigned = static_cast<int>(std::min_element(sums, sums + 5) - sums);
        const int leastUnsigned =
            static_cast<int>(std::min_element(plainSums, plainSums + 5) - plainSums);
        const int type = filtered[y * (n + 1)];
        // Levels 0 and 1 allow one answer for each row. Above them the band's choice can't be read
        // from the file, so a row passes if its type is one of the three candidates.
        if (level <= 1)
          ASSERT_EQ(type, level == 0 ? 0 : leastSigned) << "row " << y;
        else
          ASSERT_TRUE(type == leastSigned || type == leastUnsigned || type == 1) << "row " << y;
      }
    }
}

// Red-green-blue rows filtered with the given filter each (the first row
// has none above it), deflated and cut into idats chunks.
Bytes HandMade(const Picture& picture, const std::vector<int>& filters, int idats,
               const std::vector<Chunk>& after) {
  const int w = picture.Width(), h = picture.Height();
  const std::size_t n = 3 * static_cast<std::size_t>(w);
  const Bytes rgb = RgbOf(picture);
  Bytes filtered;
  for (int y = 0; y < h; ++y) {
    // The list is repeated down the rows: {2, 1} filters rows 0, 2, 4 with type 2 and the others
    // with type 1.
    const int type = filters[y % filters.size()];
    filtered.push_back(static_cast<std::uint8_t>(type));
    for (std::size_t i = 0; i < n; ++i) {
      const int x = rgb[y * n + i];
      const int a = i >= 3 ? rgb[y * n + i - 3] : 0;
      const int b = y > 0 ? rgb[(y - 1) * n + i] : 0;
      const int c = y > 0 && i >= 3 ? rgb[(y - 1) * n + i - 3] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      const int predicted[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
      // An unknown type such as 5 is predicted like type 4 while its filter byte stays 5, so the
      // type itself is what is wrong with the row and the table isn't read past its end.
      filtered.push_back(static_cast<std::uint8_t>(x - predicted[std::min(type, 4)]));
    }
  }
  // Room for the worst case; compress2 then sets size to what it used, and the stream is cut to
  // that.
  uLongf size = compressBound(filtered.size());
  Bytes stream(size);
  EXPECT_EQ(compress2(stream.data(), &size, filtered.data(), filtered.size(), 6), Z_OK);
  stream.resize(size);
  std::vector<Chunk> chunks = {{"IHDR", Ihdr(w, h, 8, 2)}};
  // Rounded up, so that no remainder needs a chunk of its own: 100 bytes in 3 chunks become 34, 34
  // and 32.
  const std::size_t piece = (stream.size() + idats - 1) / idats;
  for (std::size_t at = 0; at < stream.size(); at += piece)
    chunks.push_back(
        {"IDAT", Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + piece))});
  chunks.insert(chunks.end(), after.begin(), after.end());
  chunks.push_back({"IEND", {}});
  return FileOf(chunks);
}

// Files not of our writer's making: every filter on every kind of row, the
// data in one chunk or several, text after it.
TEST(CodecPng, EveryFilterReadFromFilesOfOtherWriters) {
  // A keyword, a zero byte and the text make up tEXt. Seven ones are a well-formed tIME, with
  // month, day and time in range.
  const std::vector<Chunk> text = {{"tEXt", {'a', 0, 'b'}}, {"tIME", Bytes(7, 1)}};
  for (auto [w, h] : {std::pair{1, 1}, {1, 6}, {2, 5}, {5, 7}, {67, 12}})
    for (int idats : {1, 3})
      for (const std::vector<int>& filters :
           {std::vector<int>{0, 1, 2, 3, 4}, {4}, {3}, {2, 1}, {4, 3, 2, 1, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(idats) +
                     " chunks, first filter " + std::to_string(filters[0]));
        const Picture picture = PhotoLike(w, h, w * 7 + h);
        std::string why;
        const std::optional<Decoded> decoded = Decode(
            HandMade(picture, filters, idats, idats == 3 ? text : std::vector<Chunk>{}), &why);
        ASSERT_TRUE(decoded) << why;
        EXPECT_EQ(decoded->picture, picture);
      }
  // Text damaged on the way is left out; an unknown filter is refused.
  const Picture picture = PhotoLike(20, 9, 3);
  Bytes damagedText = HandMade(picture, {4}, 1, text);
  // Counted from the end: 12 bytes of IEND, 19 of tIME (12 and 7 of data), then one more back to
  // the last byte of tEXt's CRC. Other text in the list would move this spot.
  damagedText[damagedText.size() - 12 - 19 - 1] ^= 1;
  std::string why;
  const std::optional<Decoded> decoded = Decode(damagedText, &why);
  ASSERT_TRUE(decoded) << why;
  EXPECT_EQ(decoded->picture, picture);
  // The rows alternate between types 4 and 5, so the first row is good and the second is the one
  // to be refused.
  EXPECT_FALSE(Decode(HandMade(picture, {4, 5}, 1, {}), &why));
  // Compares the 18 characters of the prefix; the detail after it is left open.
  EXPECT_EQ(why.substr(0, 18), "PNG data corrupt: ");
}

// A picture whose every pixel is grey is written as a grey file, one sample
// a pixel, and reads back the same; one coloured pixel keeps it in colour.
TEST(CodecPng, GreyPicturesAreWrittenGrey) {
  const int w = 601, h = 1900;  // two bands
  Picture grey = PhotoLike(w, h, 5);
  Bytes levels;
  // Runs from the top row down, so that levels has the order of the file's rows and can be
  // compared with the unfiltered data as it is.
  for (int r = h - 1; r >= 0; --r)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = grey.pixels.At(x, r);
      p[1] = p[2] = p[0];
      levels.push_back(p[0]);
    }
  for (int level : {0, 6}) {
    const Bytes file = Encode(grey, level);
    const std::vector<Chunk> chunks = Chunks(file);
    ASSERT_EQ(chunks.front().type, "IHDR");
    // Byte 9 of IHDR is the colour type: 0 for grey, 2 for red, green and blue.
    EXPECT_EQ(chunks.front().data[9], 0) << "colour type";
    Bytes stream;
    for (const Chunk& chunk : chunks)
      if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    // One sample a pixel and one filter byte a row. Data in colour would not fit, and uncompress
    // would report that.
    Bytes filtered(static_cast<std::size_t>(h) * (w + 1));
    uLongf size = filtered.size();
    ASSERT_EQ(uncompress(filtered.data(), &size, stream.data(), stream.size()), Z_OK);
    ASSERT_EQ(size, filtered.size());
    EXPECT_EQ(Unfilter(filtered, w, h, 1), levels);
    std::string why;
    const std::optional<Decoded> back = Decode(file, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->picture, grey);
  }
  Picture tinted = grey;
  // Changes the lowest bit of red in the bottom right pixel, the last one in the file's order, so
  // a search for colour that stops early would miss it.
  tinted.pixels.At(w - 1, 0)[2] ^= 1;
  EXPECT_EQ(Chunks(Encode(tinted)).front().data[9], 2);
}

// ImageMagick writes the same source as each kind of PNG and also reads that file back to raw
// RGBA. Its samples over black are what our decoder must give exactly, so losses in the conversion
// to a kind don't count against us.
TEST(CodecPng, EveryKindMatchesImageMagicksSamples) {
  const fs::path dir = TempDir();
  // A 16-bit source with alpha: colours across, alpha down, a few pixels
  // fully clear.
  const int w = 37, h = 23;
  {
    Bytes rgba;
    std::mt19937 gen(11);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The values fit 16 bits: colours reach at most 36 * 1789 = 64404 across and 22 * 2857 =
        // 62854 down, the product is masked, and alpha stays above 36000 even in the last row.
        // Every ninth column, from the first, is fully clear.
        const std::uint32_t samples[4] = {
            x * 1789u, y * 2857u, (x * y * 97u) & 0xFFFF,
            x % 9 == 0 ? 0u : 65535 - y * 1311 - static_cast<std::uint32_t>(gen() % 300)};
        for (std::uint32_t v : samples)
          rgba.insert(rgba.end(),
                      {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
      }
    WriteAll(dir / "source.rgba", rgba);
  }
  // Raw samples have no header, so size, depth and byte order are given here and must agree with
  // w, h and the writing loop above.
  const std::string source =
      "-size 37x23 -depth 16 -endian MSB rgba:" + (dir / "source.rgba").string();
  struct Kind {
    const char* name;
    const char* arguments;
    int depth, colorType, interlace;
  };
  // Depth and colour type are forced where ImageMagick might pick another. The palette kind first
  // thresholds its alpha to clear or opaque, and the last two store their rows interlaced.
  const Kind kinds[] = {
      {"grey1",
       "-alpha off -colorspace Gray -depth 1 -define png:bit-depth=1 -define png:color-type=0", 1,
       0, 0},
      {"grey2",
       "-alpha off -colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0", 2,
       0, 0},
      {"grey4",
       "-alpha off -colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0", 4,
       0, 0},
      {"grey8", "-alpha off -colorspace Gray -depth 8 -define png:color-type=0", 8, 0, 0},
      {"grey16",
       "-alpha off -colorspace Gray -depth 16 -define png:bit-depth=16 -define png:color-type=0",
       16, 0, 0},
      {"grey-alpha", "-colorspace Gray -depth 8 -define png:color-type=4", 8, 4, 0},
      {"palette-trns",
       "-channel A -threshold 50% +channel -colors 40 -depth 8 -define png:color-type=3", 8, 3, 0},
      {"rgb", "-alpha off -depth 8 -define png:color-type=2", 8, 2, 0},
      {"rgba", "-depth 8 -define png:color-type=6", 8, 6, 0},
      {"rgb16", "-alpha off -depth 16 -define png:bit-depth=16 -define png:color-type=2", 16, 2, 0},
      {"rgba16", "-depth 16 -define png:bit-depth=16 -define png:color-type=6", 16, 6, 0},
      {"rgb-interlaced", "-alpha off -depth 8 -interlace PNG -define png:color-type=2", 8, 2, 1},
      {"rgba16-interlaced",
       "-depth 16 -define png:bit-depth=16 -interlace PNG -define png:color-type=6", 16, 6, 1},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const fs::path png = dir / (std::string(kind.name) + ".png");
    const fs::path raw = dir / (std::string(kind.name) + ".raw");
    ASSERT_TRUE(Convert(source + " " + kind.arguments + " " + png.string()));
    const Bytes file = ReadAll(png);
    // Signature (8) and IHDR chunk (25) make 33 bytes. IHDR's data start at byte 16, which puts
    // depth at 24, colour type at 25 and interlace at 28. Checking them shows that ImageMagick
    // wrote the kind asked for, not a simpler one.
    ASSERT_GT(file.size(), 33u);
    ASSERT_EQ(file[24], kind.depth);
    ASSERT_EQ(file[25], kind.colorType);
    ASSERT_EQ(file[28], kind.interlace);
    const bool sixteen = kind.depth == 16;
    // 16-bit files are read back at 16 bits, so that OverBlack, not ImageMagick, does the blending
    // and the reduction.
    ASSERT_TRUE(Convert(png.string() + " -depth " + (sixteen ? "16" : "8") +
                        " -endian MSB rgba:" + raw.string()));
    std::string why;
    const std::optional<Decoded> decoded = Decode(file, &why);
    ASSERT_TRUE(decoded) << why;
    ASSERT_EQ(decoded->picture.Width(), w);
    ASSERT_EQ(decoded->picture.Height(), h);
    EXPECT_EQ(RgbOf(decoded->picture), OverBlack(ReadAll(raw), sixteen));
  }
}

TEST(CodecPng, FixturesDecodeAsQtDecodesThem) {
  std::vector<fs::path> files;
  for (const char* name :
       {"png-palette.png", "png-grey.png", "png-16bit.png", "png-alpha.png", "base.png"})
    files.push_back(test::kFixtures / name);
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    const Bytes file = ReadAll(path);
    std::string why;
    const std::optional<Decoded> ours = Decode(file, &why);
    ASSERT_TRUE(ours) << why;
    const std::optional<Picture> qt = LinkedQtCodecs()->read(-1, file, 1 << 30, &why);
    ASSERT_TRUE(qt) << why;
    // Qt reduces 16-bit samples and composites alpha its own way: within one
    // level.
    ASSERT_EQ(qt->Width(), ours->picture.Width());
    ASSERT_EQ(qt->Height(), ours->picture.Height());
    // The largest difference of any byte. The sizes are checked first, because the loop walks both
    // pixel arrays with one index.
    int most = 0;
    for (std::size_t i = 0; i < qt->pixels.bytes.size(); ++i)
      most = std::max(most, std::abs(qt->pixels.bytes[i] - ours->picture.pixels.bytes[i]));
    EXPECT_LE(most, 1);
  }
}

TEST(CodecPng, GammaIsNotApplied) {
  const Picture picture = PhotoLike(20, 10, 1);
  // The file is taken apart, given the extra chunk right behind IHDR, where gAMA has to stand
  // before the image data, and put together again with new CRCs.
  std::vector<Chunk> chunks = Chunks(Encode(picture));
  // gAMA 1.0: a decoder correcting gamma would brighten every sample.
  chunks.insert(chunks.begin() + 1, Chunk{"gAMA", {0, 1, 0x86, 0xA0}});
  const std::optional<Decoded> decoded = Decode(FileOf(chunks));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->picture, picture);
}

TEST(CodecPng, MetadataRoundTrip) {
  PictureMetadata metadata;
  // A byte pattern, not a real profile: it has to come back unchanged, and 3000 bytes give the
  // compression in iCCP something to do.
  metadata.icc.resize(3000);
  for (std::size_t i = 0; i < metadata.icc.size(); ++i)
    metadata.icc[i] = static_cast<std::uint8_t>(i * 31 / 7);
  // A little-endian TIFF structure of one entry: orientation 6.
  metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3,
                   0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0, 0};
  // Unlike values for the two directions, so that swapping them would be noticed.
  metadata.xDpi = 300;
  metadata.yDpi = 150;
  const Picture picture = PhotoLike(9, 4, 2);
  const Bytes file = Encode(picture, 6, &metadata);
  const std::optional<Decoded> decoded = Decode(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->picture, picture);
  EXPECT_EQ(decoded->metadata.icc, metadata.icc);
  EXPECT_EQ(decoded->metadata.exif, metadata.exif);
  // The test sets no orientation itself; the 6 has to come out of the EXIF block.
  EXPECT_EQ(decoded->metadata.orientation, 6);
  // pHYs holds whole pixels a metre.
  EXPECT_NEAR(decoded->metadata.xDpi, 300, 0.02);
  // 150 dpi is 5905.5 pixels a metre, stored as 5906 and read back as 150.012. Rounding to a whole
  // number costs at most about 0.013 dpi, so 0.02 is enough.
  EXPECT_NEAR(decoded->metadata.yDpi, 150, 0.02);
  const std::vector<Chunk> chunks = Chunks(file);
  for (const char* type : {"iCCP", "pHYs", "eXIf"})
    EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(), [&](const Chunk& c) {
      return c.type == type;
    })) << type;

  // Without metadata: no profile, no EXIF, 96 dpi.
  const std::optional<Decoded> bare = Decode(Encode(picture));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->metadata.icc.empty());
  EXPECT_TRUE(bare->metadata.exif.empty());
  EXPECT_EQ(bare->metadata.orientation, 1);
  EXPECT_NEAR(bare->metadata.xDpi, 96, 0.02);
  EXPECT_NEAR(bare->metadata.yDpi, 96, 0.02);
}

TEST(CodecPng, BadAncillaryChunkIsLeftOut) {
  PictureMetadata metadata;
  metadata.xDpi = metadata.yDpi = 72;
  const Picture picture = PhotoLike(30, 20, 4);
  Bytes file = Encode(picture, 6, &metadata);
  // pHYs follows IHDR: its CRC is bytes 33 + 12 + 9 on.
  ASSERT_EQ(std::string(file.begin() + 37, file.begin() + 41), "pHYs");
  // Signature and IHDR take 33 bytes, the length and type of pHYs 8 and its data 9; 3 more is the
  // last byte of its CRC. The data stay good, so the checksum alone must cause the chunk to be
  // dropped.
  file[33 + 8 + 9 + 3] ^= 1;
  std::string why;
  const std::optional<Decoded> decoded = Decode(file, &why);
  ASSERT_TRUE(decoded) << why;
  EXPECT_EQ(decoded->picture, picture);
  // 0 means that no resolution was read: the chunk's 72 must not get through, while the picture is
  // unharmed.
  EXPECT_EQ(decoded->metadata.xDpi, 0);
}

// Each damaged file is decoded twice. Strictly it must fail with the reason; leniently it must
// give a picture with that same reason as its warning, unless there are no image data.
TEST(CodecPng, DamagedFilesRefusedOrTakenWhenLenient) {
  const Picture picture = PhotoLike(400, 300, 5);  // a few bands
  const Bytes whole = Encode(picture);
  Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
  Bytes badCrc = whole;
  // The last IDAT's CRC.
  badCrc[badCrc.size() - 12 - 1] ^= 0x40;
  // IEND has no data, so it is exactly the last 12 bytes.
  Bytes noEnd(whole.begin(), whole.end() - 12);
  std::vector<Chunk> chunks = Chunks(whole);
  chunks.erase(
      std::remove_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; }),
      chunks.end());
  const Bytes noData = FileOf(chunks);
  struct Case {
    const char* name;
    // A reference to one of the files above, not a copy, which lets the check further down
    // recognise the cut file by its address.
    const Bytes& file;
    std::string reason;
    bool someRows;
  };
  const Case cases[] = {
      {"cut in half", cut, "PNG data end too early", true},
      {"bad CRC", badCrc, "PNG data corrupt: ", true},
      {"no IEND", noEnd, "PNG data end too early", true},
      {"no IDAT", noData, "PNG data missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(Decode(c.file, &why));
    EXPECT_EQ(why.substr(0, c.reason.size()), c.reason);
    why.clear();
    const std::optional<Decoded> lenient = Decode(c.file, &why, true);
    // Without image data there is nothing to show, and lenient decoding must refuse the file too.
    if (!c.someRows) {
      EXPECT_FALSE(lenient);
      continue;
    }
    ASSERT_TRUE(lenient) << why;
    EXPECT_EQ(lenient->warning.substr(0, c.reason.size()), c.reason);
    // The top row came whole; what did not decode is black.
    const Picture& got = lenient->picture;
    ASSERT_EQ(got.Width(), 400);
    ASSERT_EQ(got.Height(), 300);
    EXPECT_TRUE(
        std::equal(got.pixels.Row(299), got.pixels.Row(299) + 1200, picture.pixels.Row(299)));
    // The file was cut in its second half, and rows are stored from the top, so the bottom row,
    // row 0, is the one sure to be lost.
    if (&c.file == &cut) {
      EXPECT_TRUE(std::all_of(got.pixels.Row(0), got.pixels.Row(0) + got.pixels.stride,
                              [](std::uint8_t v) { return v == 0; }));
    }
  }
}

TEST(CodecPng, LyingSizesRefusedBeforeAllocating) {
  // A few bytes of image data claiming far more pixels than they can hold.
  Bytes idat;
  {
    // One filter byte and ten pixels of three samples, all zero: a valid stream, but of 31 bytes.
    const Bytes row(1 + 3 * 10, 0);
    uLongf size = compressBound(row.size());
    idat.resize(size);
    compress(idat.data(), &size, row.data(), row.size());
    idat.resize(size);
  }
  struct Case {
    std::uint32_t w, h;
    std::int64_t maxPixels;
    std::string reason;
  };
  const Case cases[] = {
      {10000, 10000, 100'000'000, "PNG data end too early"},
      {1000000, 1000000, 100'000'000, "picture too large (1000000 x 1000000)"},
      {3000, 2000, 1'000'000, "picture too large (3000 x 2000)"},
  };
  // 10000 x 10000 is exactly the 100 million allowed, so it passes the limit and must fail for
  // lack of data. The other two exceed their limits and are refused by size.
  for (const Case& c : cases) {
    const Bytes file = FileOf({{"IHDR", Ihdr(c.w, c.h, 8, 2)}, {"IDAT", idat}, {"IEND", {}}});
    // Lenient decoding fills in rows that are missing, but here it must refuse as well, not hand
    // out a huge black picture.
    for (bool lenient : {false, true}) {
      std::string why;
      EXPECT_FALSE(Decode(file, &why, lenient, c.maxPixels));
      EXPECT_EQ(why, c.reason);
    }
  }
  // The library's own fixture: 100000 x 100000 in 74 bytes.
  std::string why;
  EXPECT_FALSE(Decode(ReadAll(test::kFixtures / "bad" / "huge.png"), &why));
  EXPECT_EQ(why, "picture too large (100000 x 100000)");
}

TEST(CodecPng, NotAPngRefused) {
  std::string why;
  EXPECT_FALSE(Decode(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}, &why));
  EXPECT_EQ(why, "not a PNG file");
  // Empty input must be refused too; its message is left open.
  EXPECT_FALSE(Decode(Bytes{}, &why));
}

}  // namespace
}  // namespace rfx
