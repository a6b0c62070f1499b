// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "AntiAlias": TODO
Result FxAntiAlias(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines);

// "Blur": TODO
Result FxBlur(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "SmartBlur": TODO
Result FxSmartBlur(const DrawingContext& target, const DrawingContext& source, int threshold,
                   int* outLines);

// "More Blur": TODO
Result FxMoreBlur(const DrawingContext& target, const DrawingContext& source, int radius,
                  int threshold, int selective, int* outLines);

// "Softner Blur": TODO
Result FxSoftnerBlur(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Motion Blur": TODO
Result FxMotionBlur(const DrawingContext& target, const DrawingContext& source, double angle,
                    int length, int* outLines);

// "Radial Blur": TODO
Result FxRadialBlur(const DrawingContext& target, const DrawingContext& source, int spread,
                    int* outLines);

// "Zoom Blur": TODO
Result FxZoomBlur(const DrawingContext& target, const DrawingContext& source, int strength,
                  int* outLines);

// "Far Blur": TODO
Result FxFarBlur(const DrawingContext& target, const DrawingContext& source, int distance,
                 int* outLines);

// "Unsharp Mask": TODO
Result FxUnsharpMask(const DrawingContext& target, const DrawingContext& source, int radius,
                     double amount, int* outLines);

}  // namespace rfx
