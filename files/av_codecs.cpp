// SPDX-License-Identifier: MIT
// The newer formats recognised by their first bytes, and their codecs
// reached through the table (files/av_codecs.h).
#include "files/av_codecs.h"

#include <cstring>

#include "files/codec_module.h"
#include "files/ftyp.h"

namespace rfx {

// Tells HEIF, AVIF and JPEG XL files by their first bytes and forwards their decoding and encoding
// to the table of codecs. The tests read only the bytes they are given and never ask for the
// table, so they cannot cause the codecs to be loaded. Each forwarding function asks GetAvCodecs
// first and, when it gets null, returns nullopt or false, leaving why as GetAvCodecs set it.
bool LooksLikeHeif(FileBytes head) {
  static constexpr const char* kHeifBrands[] = {"heic", "heix", "hevc", "hevx",
                                                "heim", "heis", "mif1", "msf1"};
  // A file may list a general brand such as mif1 beside an AVIF one; it then counts as AVIF, so
  // this test and LooksLikeAvif are never both true.
  return HasFtypBrand(head, kHeifBrands) && !HasFtypBrand(head, kAvifBrands);
}

bool LooksLikeAvif(FileBytes head) { return HasFtypBrand(head, kAvifBrands); }

bool LooksLikeJxl(FileBytes head) {
  static constexpr std::uint8_t kContainer[12] = {0,   0,   0,    0x0C, 'J',  'X',
                                                  'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  // A JPEG XL file is either a bare codestream, known by two bytes, or a container, known by
  // twelve; the sizes are checked before the bytes are read.
  if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0x0A) return true;
  return head.size() >= 12 && std::memcmp(head.data(), kContainer, 12) == 0;
}

std::optional<Decoded> DecodeHeif(FileBytes file, const DecodeOptions& options, std::string* why) {
  const AvCodecs* codecs = GetAvCodecs(why);
  return codecs ? codecs->decodeHeif(file, options, why) : std::nullopt;
}

std::optional<Decoded> DecodeAvif(FileBytes file, const DecodeOptions& options, std::string* why) {
  const AvCodecs* codecs = GetAvCodecs(why);
  return codecs ? codecs->decodeAvif(file, options, why) : std::nullopt;
}

std::optional<Decoded> DecodeAvif(const OpenFile& file, const DecodeOptions& options,
                                  std::string* why) {
  const AvCodecs* codecs = GetAvCodecs(why);
  // The table has a separate entry for open files, as one function pointer cannot stand for both
  // overloads.
  return codecs ? codecs->decodeAvifFile(file, options, why) : std::nullopt;
}

bool EncodeAvif(const Picture& picture, const EncodeOptions& options,
                std::vector<std::uint8_t>& out, std::string* why) {
  const AvCodecs* codecs = GetAvCodecs(why);
  // Without a table the && stops here, and out is left as it was.
  return codecs && codecs->encodeAvif(picture, options, out, why);
}

std::optional<Decoded> DecodeJxl(FileBytes file, const DecodeOptions& options, std::string* why) {
  const AvCodecs* codecs = GetAvCodecs(why);
  if (!codecs) return std::nullopt;
  // Named, so that it lives until the function returns and spans the codec's call; an unnamed
  // temporary would end at once.
  const ChattyCodecScope chatty;
  return codecs->decodeJxl(file, options, why);
}

std::optional<Decoded> DecodeJxl(const OpenFile& file, const DecodeOptions& options,
                                 std::string* why) {
  const AvCodecs* codecs = GetAvCodecs(why);
  if (!codecs) return std::nullopt;
  const ChattyCodecScope chatty;
  return codecs->decodeJxlFile(file, options, why);
}

std::optional<JxlHeader> ReadJxlHeader(FileBytes start, std::string* why) {
  const AvCodecs* codecs = GetAvCodecs(why);
  if (!codecs) return std::nullopt;
  const ChattyCodecScope chatty;
  return codecs->readJxlHeader(start, why);
}

bool EncodeJxl(const Picture& picture, const EncodeOptions& options, std::vector<std::uint8_t>& out,
               std::string* why) {
  const AvCodecs* codecs = GetAvCodecs(why);
  return codecs && codecs->encodeJxl(picture, options, out, why);
}

}  // namespace rfx
