// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Waves": TODO
Result FxWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
               int angleStep, int wrap, int horizontal, int* outLines);

// "Block Waves": TODO
Result FxBlockWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
                    int frequency, int mode, int* outLines);

// "Circular Waves": TODO
Result FxCircularWaves(const DrawingContext& target, const DrawingContext& source, int amplitude,
                       int frequency, int* outLines);

// "Circular Waves Enhanced": TODO
Result FxCircularWavesEnhanced(const DrawingContext& target, const DrawingContext& source,
                               int amplitude, int frequency, int* outLines);

}  // namespace rfx
