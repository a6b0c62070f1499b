// SPDX-License-Identifier: MIT
// Colour management through Little CMS, where the pixels change colour
// model: CMYK files converted to sRGB through their profile, and a profile
// made to fit a picture written grey or in colour. Each call works in a
// context of its own; nothing process-wide is touched.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rfx {

// The colour space an ICC profile's header names; Unknown for bytes that
// are no profile's.
enum class ProfileSpace { None, Unknown, Rgb, Grey, Cmyk, Other };
ProfileSpace SpaceOfProfile(std::span<const std::uint8_t> icc);

// The sRGB profile of Little CMS, as the bytes of a file.
const std::vector<std::uint8_t>& SrgbProfile();

// The profile to write with a picture in colour (grey: false) or all grey
// (true): an RGB profile for colour and a grey one for grey, as it is or
// made from the other with the same tone curve (the grey of an RGB profile
// is its neutral axis); empty when none fits (CMYK, Lab). Bytes that are
// no profile's are left as they are, to the judgement of whoever reads them.
std::vector<std::uint8_t> ProfileForModel(std::span<const std::uint8_t> icc, bool grey);

// What a reader says of CMYK pixels it could not convert through a profile.
inline constexpr char kCmykWithoutProfile[] =
    "CMYK without a usable ICC profile: converted to RGB without colour management";

// CMYK samples to sRGB through a CMYK profile, perceptual intent.
class CmykToSrgb {
 public:
  // None when the profile is no CMYK profile Little CMS can use. inverted:
  // the samples are stored 255 for no ink (Adobe's JPEG files).
  static std::unique_ptr<CmykToSrgb> For(std::span<const std::uint8_t> icc, bool inverted);
  ~CmykToSrgb();
  CmykToSrgb(const CmykToSrgb&) = delete;
  CmykToSrgb& operator=(const CmykToSrgb&) = delete;

  // width pixels of four samples to blue, green, red.
  void Row(const std::uint8_t* cmyk, int width, std::uint8_t* bgr) const;

 private:
  CmykToSrgb(void* context, void* transform) : context_(context), transform_(transform) {}
  void* context_;
  void* transform_;
};

}  // namespace rfx
