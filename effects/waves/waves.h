// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Waves": block copies, on a target that starts as the source, that rotate
// every row (or column) by a sine of its index.
Result FxWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
               int angleStep, int wrap, int horizontal, int* outLines);

// "Block Waves": moves whole columns and rows by a sine and a cosine, from the
// untouched source.
Result FxBlockWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
                    int frequency, int mode, int* outLines);

// "Circular Waves": displaces each pixel by an angle that grows with its
// distance from the centre, from the untouched source.
Result FxCircularWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
                       int frequency, int* outLines);

// "Circular Waves Enhanced": as "Circular Waves", the displacement growing
// with the distance.
Result FxCircularWavesEnhanced(const DrawingContext& target, const DrawingContext& source,
                               int amplitude, int frequency, int* outLines);

}  // namespace rfx
