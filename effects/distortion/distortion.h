// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Mosaic": TODO
Result FxMosaic(const DrawingContext& target, const DrawingContext& source, int blockSize,
                int* outLines);

// "Diffuse": TODO
Result FxDiffuse(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Rock Effect": TODO
Result FxRockEffect(const DrawingContext& target, const DrawingContext& source, int depth,
                    int* outLines);

// "Noise": TODO
Result FxNoise(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines);

// "Melt": TODO
Result FxMelt(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Make 3d": TODO
Result FxMake3d(const DrawingContext& target, const DrawingContext& source, int depth,
                int* outLines);

// "Fish Eye": TODO
Result FxFishEye(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Fish Eye Ex": TODO
Result FxFishEyeEx(const DrawingContext& target, const DrawingContext& source, double curvature,
                   int* outLines);

// "Four Corners": TODO
Result FxFourCorners(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Caricature": TODO
Result FxCaricature(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Enroll": TODO
Result FxEnroll(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Cilindrical": TODO
Result FxCilindrical(const DrawingContext& target, const DrawingContext& source, double curvature,
                     int* outLines);

// "Twirl": TODO
Result FxTwirl(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines);

// "TwirlEx": TODO
Result FxTwirlEx(const DrawingContext& target, const DrawingContext& source, double rimTurn,
                 double centreTurn, int* outLines);

// "Swirl": TODO
Result FxSwirl(const DrawingContext& target, const DrawingContext& source, int amount,
               int* outLines);

// "Polar Coordinates": TODO
Result FxPolarCoordinates(const DrawingContext& target, const DrawingContext& source, int turns,
                          int* outLines);

}  // namespace rfx
