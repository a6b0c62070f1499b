// SPDX-License-Identifier: MIT
// The table of the newer formats' codecs, as the program links it or loads
// it from rasterfx-av-codecs.so.
#include "files/av_codecs.h"

extern "C" __attribute__((visibility("default"))) const rfx::AvCodecs* rfx_av_codecs() {
  static const rfx::AvCodecs codecs{rfx::av::DecodeHeif, rfx::av::DecodeAvif,
                                    rfx::av::EncodeAvif, rfx::av::DecodeJxl,
                                    rfx::av::EncodeJxl,  rfx::av::ReadJxlHeader};
  return &codecs;
}
