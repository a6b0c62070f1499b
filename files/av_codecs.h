// SPDX-License-Identifier: MIT
// The codecs of the newer formats: HEIF and HEIC (libheif), AVIF (libavif)
// and JPEG XL (libjxl). Their libraries and the AV1 and HEVC coders under
// them take longer to load than a whole run on a small picture takes, so
// rasterfx-cli loads them (rasterfx-av-codecs.so, beside it or in
// lib/rasterfx/ of its installation) only when a file needs them; the
// window, the tests and the bench link them in (rfx_av_codecs). The
// functions of files/codec.h for these formats go through this table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/codec.h"

namespace rfx {

struct AvCodecs {
  std::optional<Decoded> (*decodeHeif)(FileBytes, const DecodeOptions&, std::string*);
  std::optional<Decoded> (*decodeAvif)(FileBytes, const DecodeOptions&, std::string*);
  std::optional<Decoded> (*decodeAvifFile)(const OpenFile&, const DecodeOptions&, std::string*);
  bool (*encodeAvif)(const Picture&, const EncodeOptions&, std::vector<std::uint8_t>&,
                     std::string*);
  std::optional<Decoded> (*decodeJxl)(FileBytes, const DecodeOptions&, std::string*);
  std::optional<Decoded> (*decodeJxlFile)(const OpenFile&, const DecodeOptions&, std::string*);
  bool (*encodeJxl)(const Picture&, const EncodeOptions&, std::vector<std::uint8_t>&, std::string*);
  std::optional<JxlHeader> (*readJxlHeader)(FileBytes, std::string*);
};

inline constexpr char kAvCodecsModule[] = "rasterfx-av-codecs.so";

// The codecs, linked in or loaded on first use; none, with the reason, when
// they cannot be loaded.
const AvCodecs* GetAvCodecs(std::string* why);

// The codecs themselves (heif.cpp, avif.cpp, jxl.cpp), as files/codec.h
// describes them.
namespace av {
std::optional<Decoded> DecodeHeif(FileBytes file, const DecodeOptions& options, std::string* why);
std::optional<Decoded> DecodeAvif(FileBytes file, const DecodeOptions& options, std::string* why);
std::optional<Decoded> DecodeAvif(const OpenFile& file, const DecodeOptions& options,
                                  std::string* why);
bool EncodeAvif(const Picture& picture, const EncodeOptions& options,
                std::vector<std::uint8_t>& out, std::string* why);
std::optional<Decoded> DecodeJxl(FileBytes file, const DecodeOptions& options, std::string* why);
std::optional<Decoded> DecodeJxl(const OpenFile& file, const DecodeOptions& options,
                                 std::string* why);
bool EncodeJxl(const Picture& picture, const EncodeOptions& options, std::vector<std::uint8_t>& out,
               std::string* why);
// The library's distance for a lossy quality of 1 to 99: smaller as the
// quality grows, from its largest (25) at 1.
std::optional<JxlHeader> ReadJxlHeader(FileBytes start, std::string* why);
float JxlDistance(int quality);
}  // namespace av

}  // namespace rfx

// The table of the library or module that holds the codecs.
extern "C" const rfx::AvCodecs* rfx_av_codecs();
