// SPDX-License-Identifier: MIT
// The table of the newer formats' codecs, as the program links it or loads
// it from rasterfx-av-codecs.so.
#include "files/av_codecs.h"

// Gives out the one table that binds each entry of AvCodecs to its codec in rfx::av. C linkage
// keeps the name unmangled and default visibility keeps it exported, so a loaded module can be
// searched for it by name.
extern "C" __attribute__((visibility("default"))) const rfx::AvCodecs* rfx_av_codecs() {
  using rfx::FileBytes, rfx::OpenFile, rfx::DecodeOptions, rfx::Decoded;
  // Built once, on the first call, and static, so the pointer returned stays good after it. The
  // casts say which overload is meant.
  static const rfx::AvCodecs codecs{
      .decodeHeif = rfx::av::DecodeHeif,
      .decodeAvif =
          static_cast<std::optional<Decoded> (*)(FileBytes, const DecodeOptions&, std::string*)>(
              rfx::av::DecodeAvif),
      .decodeAvifFile = static_cast<std::optional<Decoded> (*)(
          const OpenFile&, const DecodeOptions&, std::string*)>(rfx::av::DecodeAvif),
      .encodeAvif = rfx::av::EncodeAvif,
      .decodeJxl =
          static_cast<std::optional<Decoded> (*)(FileBytes, const DecodeOptions&, std::string*)>(
              rfx::av::DecodeJxl),
      .decodeJxlFile = static_cast<std::optional<Decoded> (*)(const OpenFile&, const DecodeOptions&,
                                                              std::string*)>(rfx::av::DecodeJxl),
      .encodeJxl = rfx::av::EncodeJxl,
      .readJxlHeader = rfx::av::ReadJxlHeader,
  };
  return &codecs;
}
