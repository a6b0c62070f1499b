// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "AntiAlias": in place, 3 x 3 mean taking only neighbours beyond threshold in brightness.
Result FxAntiAlias(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines);

// "Blur": in place, the 3 x 3 mean of every pixel inside the outer frame.
Result FxBlur(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "SmartBlur": in place, 3 x 3 mean taking only neighbours within threshold in brightness.
Result FxSmartBlur(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines);

// "More Blur": in place, the (2 radius + 1) square mean of every pixel; none below radius 1.
Result FxMoreBlur(const DrawingContext& target, const DrawingContext& source, int radius,
                  int threshold, int selective, int* outLines);

// "Softner Blur": in place, a 7 x 7 mean for bright pixels and a 3 x 3 mean for dark ones.
Result FxSoftnerBlur(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Motion Blur": the mean of 2 length + 1 samples along a line at angle degrees;
// rows in parallel from the untouched source.
Result FxMotionBlur(const DrawingContext& target, const DrawingContext& source, double angle,
                    int length, int* outLines);

// "Radial Blur": mean of 2 spread + 1 samples a degree apart around the centre; none at 0;
// rows in parallel from the untouched source.
Result FxRadialBlur(const DrawingContext& target, const DrawingContext& source, int spread,
                    int* outLines);

// "Zoom Blur": mean of samples toward the centre, more the farther out; none at strength 0;
// rows in parallel from the untouched source.
Result FxZoomBlur(const DrawingContext& target, const DrawingContext& source, int strength,
                  int* outLines);

// "Far Blur": the mean of the ring of pixels at square distance `distance`; rows in
// parallel from the untouched source.
Result FxFarBlur(const DrawingContext& target, const DrawingContext& source, int distance,
                 int* outLines);

// "Unsharp Mask": pushes pixels from their box mean; none at radius < 1 or amount < 0;
// rows in parallel from the untouched source.
Result FxUnsharpMask(const DrawingContext& target, const DrawingContext& source, int radius,
                     double amount, int* outLines);

}  // namespace rfx
