// SPDX-License-Identifier: MIT
// A CMYK profile made here with Little CMS, for the tests of colour
// management: inks that spread (a coverage c prints as 1 - (1 - c)^1.6) and
// are not pure (each takes a little of its neighbours' light), so that a
// conversion through it differs plainly from inverting the inks.
#pragma once

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace rfx::test {

struct CmykModel {
  cmsHTRANSFORM srgbToLab;
};

// CMYK (16-bit, 0 no ink) to the profile's Lab, encoded.
inline int SampleCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto* model = static_cast<const CmykModel*>(cargo);
  double ink[4];
  for (int i = 0; i < 4; ++i) ink[i] = 1 - std::pow(1 - in[i] / 65535.0, 1.6);
  const double k = 1 - ink[3];
  double rgb[3] = {(1 - ink[0]) * (1 - 0.12 * ink[1]) * k, (1 - ink[1]) * (1 - 0.2 * ink[0]) * k,
                   (1 - ink[2]) * (1 - 0.3 * ink[1]) * k};
  cmsCIELab lab;
  cmsDoTransform(model->srgbToLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

// The profile, as the bytes of a file.
inline std::vector<std::uint8_t> MakeCmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
  CmykModel model{cmsCreateTransform(srgb, TYPE_RGB_DBL, labProfile, TYPE_Lab_DBL,
                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)};
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(table, SampleCmyk, &model, 0);
  // The table between curves (straight ones), as the profile's tag type has it.
  cmsPipelineInsertStage(toLab, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(toLab, cmsAT_END, table);
  cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "rasterfx test CMYK");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsMLUfree(description);
  cmsPipelineFree(toLab);
  cmsCloseProfile(profile);
  cmsDeleteTransform(model.srgbToLab);
  cmsCloseProfile(labProfile);
  cmsCloseProfile(srgb);
  return bytes;
}

}  // namespace rfx::test
