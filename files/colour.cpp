// SPDX-License-Identifier: MIT
#include "files/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

namespace rfx {

namespace {

// Little CMS tells nothing anywhere: its errors end in a null handle.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// A context of our own for one call, and what is made in it.
struct Context {
  cmsContext id = cmsCreateContext(nullptr, nullptr);
  Context() {
    if (id) cmsSetLogErrorHandlerTHR(id, Quiet);
  }
  ~Context() {
    if (id) cmsDeleteContext(id);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

Profile Open(const Context& context, std::span<const std::uint8_t> icc) {
  // An ICC header alone takes 128 bytes, so anything shorter is refused before Little CMS sees it.
  // The returned profile lives in the context and must be closed before that is deleted.
  if (!context.id || icc.size() < 128) return nullptr;
  return Profile(
      cmsOpenProfileFromMemTHR(context.id, icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

std::vector<std::uint8_t> Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // The first call, given no buffer, only reports the size needed; the second fills the buffer and
  // may set the size again, which the resize then follows. A null profile or a failed save gives
  // an empty vector.
  if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

// The description of a profile made here, in English.
void Describe(cmsContext context, cmsHPROFILE profile, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(context, 1);
  if (!mlu) return;
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

// A grey profile of the neutral axis of an RGB one: the luminance, relative
// to white, of each of the 256 greys R = G = B.
std::vector<std::uint8_t> GreyOfRgb(std::span<const std::uint8_t> icc) {
  // Declared first so that it is destroyed last: the profiles and the curve below are made in this
  // context and must be released before it goes.
  const Context context;
  const Profile rgb = Open(context, icc);
  if (!rgb) return {};
  const Profile xyz(cmsCreateXYZProfileTHR(context.id));
  cmsHTRANSFORM toXyz =
      xyz ? cmsCreateTransformTHR(context.id, rgb.get(), TYPE_RGB_8, xyz.get(), TYPE_XYZ_FLT,
                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
          : nullptr;
  if (!toXyz) return {};
  std::uint8_t greys[3 * 256];
  for (int v = 0; v < 256; ++v) std::memset(greys + 3 * v, v, 3);
  float luminance[3 * 256];
  cmsDoTransform(toXyz, greys, luminance, 256);
  cmsDeleteTransform(toXyz);
  // The PCS gives white as Y = 1; the curve wants 0 to 1, rising.
  float curve[256];
  // Index 3v + 1 is the Y of the XYZ triple. Each value is raised to at least the one before it
  // and capped at 1: 0.50 followed by 0.49 is stored as 0.50 twice, and 1.002 as 1.
  for (int v = 0; v < 256; ++v)
    curve[v] = std::min(1.0f, std::max(v > 0 ? curve[v - 1] : 0.0f, luminance[3 * v + 1]));
  const std::unique_ptr<cmsToneCurve, CurveFreer> trc(
      cmsBuildTabulatedToneCurveFloat(context.id, 256, curve));
  const Profile grey(trc ? cmsCreateGrayProfileTHR(context.id, cmsD50_xyY(), trc.get()) : nullptr);
  if (!grey) return {};
  Describe(context.id, grey.get(), "Grey of the RGB profile it was written with");
  return Saved(grey.get());
}

// An RGB profile (sRGB's primaries) whose neutral axis is a grey one's.
std::vector<std::uint8_t> RgbOfGrey(std::span<const std::uint8_t> icc) {
  const Context context;
  const Profile grey = Open(context, icc);
  if (!grey) return {};
  // The tag still belongs to the grey profile, so the curve is not freed here and is good only
  // while that profile is open.
  auto* trc = static_cast<cmsToneCurve*>(cmsReadTag(grey.get(), cmsSigGrayTRCTag));
  if (!trc) return {};
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  // One curve for all three channels keeps R = G = B neutral, with the luminance the grey profile
  // gives to the same value.
  cmsToneCurve* curves[3] = {trc, trc, trc};
  const Profile rgb(cmsCreateRGBProfileTHR(context.id, &white, &primaries, curves));
  if (!rgb) return {};
  Describe(context.id, rgb.get(), "RGB of the grey profile it was written with");
  return Saved(rgb.get());
}

}  // namespace

ProfileSpace SpaceOfProfile(std::span<const std::uint8_t> icc) {
  if (icc.empty()) return ProfileSpace::None;
  // The size test comes first, so the reads at offsets 36 and 16 stay inside the span. Only the
  // header is looked at, not the tags behind it.
  if (icc.size() < 128 || std::memcmp(icc.data() + 36, "acsp", 4) != 0)
    return ProfileSpace::Unknown;
  const std::uint8_t* space = icc.data() + 16;
  if (std::memcmp(space, "RGB ", 4) == 0) return ProfileSpace::Rgb;
  if (std::memcmp(space, "GRAY", 4) == 0) return ProfileSpace::Grey;
  if (std::memcmp(space, "CMYK", 4) == 0) return ProfileSpace::Cmyk;
  return ProfileSpace::Other;
}

const std::vector<std::uint8_t>& SrgbProfile() {
  // Built once, on the first call, even when several threads arrive together; later calls share
  // the same bytes. If building fails, the empty result is kept too.
  static const std::vector<std::uint8_t> bytes = [] {
    const Context context;
    const Profile srgb(context.id ? cmsCreate_sRGBProfileTHR(context.id) : nullptr);
    return Saved(srgb.get());
  }();
  return bytes;
}

std::vector<std::uint8_t> ProfileForModel(std::span<const std::uint8_t> icc, bool grey) {
  switch (SpaceOfProfile(icc)) {
    case ProfileSpace::Rgb:
      return grey ? GreyOfRgb(icc) : std::vector<std::uint8_t>(icc.begin(), icc.end());
    case ProfileSpace::Grey:
      return grey ? std::vector<std::uint8_t>(icc.begin(), icc.end()) : RgbOfGrey(icc);
    case ProfileSpace::Unknown:
      return std::vector<std::uint8_t>(icc.begin(), icc.end());
    // No profile, CMYK and other spaces end here. The two conversions above also give an empty
    // result when they fail, so a caller cannot tell these cases apart.
    default:
      return {};
  }
}

std::unique_ptr<CmykToSrgb> CmykToSrgb::For(std::span<const std::uint8_t> icc, bool inverted) {
  if (SpaceOfProfile(icc) != ProfileSpace::Cmyk) return nullptr;
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (!context) return nullptr;
  cmsSetLogErrorHandlerTHR(context, Quiet);
  cmsHPROFILE cmyk =
      cmsOpenProfileFromMemTHR(context, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
  cmsHTRANSFORM transform = nullptr;
  if (cmyk && srgb && cmsGetColorSpace(cmyk) == cmsSigCmykData)
    transform = cmsCreateTransformTHR(context, cmyk, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb,
                                      TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  // The finished transform no longer needs its profiles, but it does need the context, which is
  // therefore deleted here only when there is no transform to hand over.
  if (cmyk) cmsCloseProfile(cmyk);
  if (srgb) cmsCloseProfile(srgb);
  if (!transform) {
    cmsDeleteContext(context);
    return nullptr;
  }
  return std::unique_ptr<CmykToSrgb>(new CmykToSrgb(context, transform));
}

CmykToSrgb::~CmykToSrgb() {
  // The transform was allocated in the context, so it has to go first.
  cmsDeleteTransform(transform_);
  cmsDeleteContext(static_cast<cmsContext>(context_));
}

void CmykToSrgb::Row(const std::uint8_t* cmyk, int width, std::uint8_t* bgr) const {
  // Reads 4 x width bytes and writes 3 x width: 400 in and 300 out for 100 pixels. The width must
  // not be negative, as the cast would make it a huge count.
  cmsDoTransform(transform_, cmyk, bgr, static_cast<cmsUInt32Number>(width));
}

}  // namespace rfx
