// SPDX-License-Identifier: MIT
#include "files/tga.h"

#include <algorithm>
#include <array>
#include <vector>

namespace rfx {

namespace {

// Decodes TGA data held in memory in one forward pass. ReadHeader is the gate for both public
// functions, so the decoder relies on its checks of type and bit depth. DecodeTga then steps over
// the id field, loads the colour map if there is one, compares the bytes left with the pixels
// claimed, and only then allocates. The pixel loop shares one read position and one output
// position between its lambdas, so packets and rows need not line up.
struct TgaHeader {
  int idLength, mapType, imageType;
  int mapFirst, mapLength, mapEntryBits;
  int width, height, pixelBits, descriptor;
};

int U16(std::span<const std::uint8_t> d, std::size_t at) { return d[at] | (d[at + 1] << 8); }

std::optional<TgaHeader> ReadHeader(std::span<const std::uint8_t> d) {
  if (d.size() < 18) return std::nullopt;
  TgaHeader h{d[0], d[1], d[2], U16(d, 3), U16(d, 5), d[7], U16(d, 12), U16(d, 14), d[16], d[17]};
  // Bit 3 marks run-length data: types 9, 10 and 11 become 1, 2 and 3.
  const int base = h.imageType & ~8;
  if (h.imageType != base && h.imageType != base + 8) return std::nullopt;
  if (base < 1 || base > 3 || h.mapType > 1 || h.width == 0 || h.height == 0) return std::nullopt;
  if (h.descriptor & 0xC0) return std::nullopt;  // interleaving was never used
  if (base == 1) {
    if (h.mapType != 1 || (h.pixelBits != 8 && h.pixelBits != 16)) return std::nullopt;
  } else if (base == 2) {
    if (h.pixelBits != 15 && h.pixelBits != 16 && h.pixelBits != 24 && h.pixelBits != 32)
      return std::nullopt;
  } else if (h.pixelBits != 8 && h.pixelBits != 16) {
    return std::nullopt;
  }
  // Checked for true-colour and grey pictures too, since DecodeTga reads a map whenever mapType is
  // 1, even if no pixel uses it.
  if (h.mapType == 1 && h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
      h.mapEntryBits != 32)
    return std::nullopt;
  return h;
}

// Read leniently, a file cut short needs a byte for every this many pixels it
// claims: fewer are refused before the picture is allocated.
constexpr std::size_t kLenientPixelsPerByte = 4096;

// A pixel as blue, green, red, alpha.
using Bgra = std::array<std::uint8_t, 4>;

// p must hold (bits + 7) / 8 bytes, so 15 bits take two. The top bit of a two-byte pixel is
// ignored and the result is opaque.
Bgra FromBits(std::span<const std::uint8_t> p, int bits) {
  switch (bits) {
    case 15:
    case 16: {
      const int v = p[0] | (p[1] << 8);
      // Copies the top three bits into the low ones so that the full range is reached: 31 becomes
      // 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
      auto expand = [](int five) { return static_cast<std::uint8_t>((five << 3) | (five >> 2)); };
      return {expand(v & 31), expand((v >> 5) & 31), expand((v >> 10) & 31), 255};
    }
    case 24:
      return {p[0], p[1], p[2], 255};
    default:
      return {p[0], p[1], p[2], p[3]};
  }
}

}  // namespace

bool LooksLikeTga(std::span<const std::uint8_t> data) { return ReadHeader(data).has_value(); }

std::optional<Decoded> DecodeTga(std::span<const std::uint8_t> data, const DecodeOptions& options,
                                 std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<Decoded> {
    if (why) *why = reason;
    return std::nullopt;
  };
  const std::optional<TgaHeader> header = ReadHeader(data);
  if (!header) return fail("not a TGA file");
  const TgaHeader& h = *header;
  // Widened first: 65535 x 65535 is 4294836225, more than a 32-bit int holds.
  if (static_cast<std::int64_t>(h.width) * h.height > options.maxPixels)
    return fail("picture too large");

  std::size_t at = 18 + static_cast<std::size_t>(h.idLength);
  std::vector<Bgra> palette;
  if (h.mapType == 1) {
    const std::size_t entryBytes = (h.mapEntryBits + 7) / 8;
    const std::size_t mapBytes = entryBytes * h.mapLength;
    // Fails in lenient mode too, as no picture exists yet to return in part.
    if (at + mapBytes > data.size()) return fail("truncated colour map");
    for (int i = 0; i < h.mapLength; ++i)
      palette.push_back(FromBits(data.subspan(at + i * entryBytes, entryBytes), h.mapEntryBits));
    at += mapBytes;
  }

  const int base = h.imageType & ~8;
  const bool rle = h.imageType != base;
  const std::size_t pixelBytes = (h.pixelBits + 7) / 8;
  // The low four descriptor bits count the alpha bits. When they are 0 the fourth byte is not
  // treated as alpha and the pixel is made opaque.
  const bool useAlpha = base == 2 && h.pixelBits == 32 && (h.descriptor & 15) != 0;
  auto decode = [&](std::span<const std::uint8_t> p) -> std::optional<Bgra> {
    if (base == 1) {
      // palette[0] stands for index mapFirst: with mapFirst 16, a stored 18 picks palette[2], and
      // a stored 10 gives -6 and is refused.
      const int index = (pixelBytes == 1 ? p[0] : p[0] | (p[1] << 8)) - h.mapFirst;
      if (index < 0 || index >= static_cast<int>(palette.size())) return std::nullopt;
      return palette[index];
    }
    if (base == 3) return Bgra{p[0], p[0], p[0], 255};
    Bgra c = FromBits(p, h.pixelBits);
    if (!useAlpha) c[3] = 255;
    return c;
  };

  // A file too short for the pixels it claims is refused before the picture
  // is allocated: a run-length packet holds at most 128 pixels. Read
  // leniently, it needs a byte for every kLenientPixelsPerByte pixels.
  const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
  // A long id field can put at past the end, where the unsigned subtraction would wrap.
  const std::size_t left = at <= data.size() ? data.size() - at : 0;
  // For run-length data this is only a lower bound: 300 pixels of 24 bits need at least 3 packets
  // of 4 bytes. The loop still checks each read.
  const bool whole =
      rle ? left / (1 + pixelBytes) >= (count + 127) / 128 : left / pixelBytes >= count;
  if (!whole && (!options.lenient || left < count / kLenientPixelsPerByte))
    return fail("truncated pixel data");

  // Pixels in file order, each put where the descriptor says: picture rows
  // count from the bottom, as a bottom-first file does. A file that may end
  // early starts black.
  const bool topFirst = h.descriptor & 0x20;
  const bool rightFirst = h.descriptor & 0x10;
  Decoded decoded;
  Picture& picture = decoded.picture;
  // Unset pixels are acceptable only where an early end returns no picture at all, which is the
  // strict case.
  picture = whole && !options.lenient ? Picture::ForOverwrite(h.width, h.height)
                                      : Picture(h.width, h.height);
  int line = 0, column = 0;
  auto put = [&](const Bgra& c) {
    std::uint8_t* row = picture.pixels.Row(topFirst ? h.height - 1 - line : line);
    const int x = rightFirst ? h.width - 1 - column : column;
    // Blends over black with rounding; alpha 255 leaves the value unchanged, and 200 at alpha 128
    // gives 100.
    for (int k = 0; k < 3; ++k)
      row[3 * x + k] = static_cast<std::uint8_t>((c[k] * c[3] + 127) / 255);
    if (++column == h.width) {
      column = 0;
      ++line;
    }
  };
  auto damaged = [&](const char* reason) -> std::optional<Decoded> {
    if (!options.lenient) return fail(reason);
    decoded.warning = reason;
    // The move must be spelled out: decoded belongs to the enclosing function, so returning it
    // from the lambda would copy the picture.
    return std::move(decoded);
  };
  std::size_t done = 0;
  Bgra last{};
  while (done < count) {
    std::size_t run = 1;
    bool repeat = false;
    if (rle) {
      if (at >= data.size()) return damaged("truncated pixel data");
      const int packet = data[at++];
      // 0x85 is one value repeated 6 times, 0x05 is 6 values in a row.
      run = (packet & 0x7F) + 1;
      repeat = packet & 0x80;
    }
    // The last packet may claim more pixels than remain; without the cut, put would go past the
    // last row.
    run = std::min(run, count - done);
    for (std::size_t i = 0; i < run; ++i) {
      if (!repeat || i == 0) {
        if (at + pixelBytes > data.size()) return damaged("truncated pixel data");
        const std::optional<Bgra> c = decode(data.subspan(at, pixelBytes));
        if (!c) return damaged("colour index outside the colour map");
        last = *c;
        at += pixelBytes;
      }
      put(last);
    }
    done += run;
  }
  return decoded;
}

}  // namespace rfx
