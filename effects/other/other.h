// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Invertion Adjust": in place, every channel folded around level (|level - v|).
Result FxInvertionAdjust(const DrawingContext& target, const DrawingContext& source, int level,
                         int* outLines);

// "Monochrome": in place, every pixel white if its grey level exceeds the
// threshold, else black.
Result FxMonochrome(const DrawingContext& target, const DrawingContext& source, int threshold,
                    int* outLines);

// "Replace Color": in place, every pixel inside the tolerance band around
// matchColor set to newColor.
Result FxReplaceColor(const DrawingContext& target, const DrawingContext& source,
                      PackedColor matchColor, PackedColor newColor, int tolerance, int* outLines);

// "Ascii Effect": the number of characters to reserve for the text of the
// picture current in context.
Result FxAsciiSize(const DrawingContext& context, int* outCount);

// "Ascii Effect": writes the picture as text into text, which must hold the
// count FxAsciiSize gave.
Result FxAscii(const DrawingContext& context, char* text, int* outLines);

// "Random Points": in place, about 2 of every spacing pixels painted in color,
// one random draw per pixel from a tick-count seed.
Result FxRandomPoints(const DrawingContext& target, const DrawingContext& source, int spacing,
                      PackedColor color, int* outLines);

// "Solarize": in place, the bright channels inverted (or the dark ones when
// invertHigh is 0).
Result FxSolarize(const DrawingContext& target, const DrawingContext& source, int invertHigh,
                  int* outLines);

// "Fog Effect": in place, every channel pulled toward 127 by amount, never past it.
Result FxFogEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                   int* outLines);

// "Canvas Adjust": the columns from fold on show the picture mirrored about
// its middle column; -1 for a fold outside 1..width.
Result FxCanvasAdjust(const DrawingContext& target, const DrawingContext& source, int fold,
                      int* outLines);

// "Relief": embosses each pixel against the pixel two up and two right, in place.
Result FxRelief(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Tile Effect": copies tiles of the source to randomly jittered places on
// the target; stores 1 in outLines.
Result FxTileEffect(const DrawingContext& target, const DrawingContext& source, int tileWidth,
                    int tileHeight, int jitter, int* outLines);

// "Fragment": the floor of the mean of four copies shifted by distance.
Result FxFragment(const DrawingContext& target, const DrawingContext& source, int distance,
                  int* outLines);

// "Oil Paint": the mean colour of the most populated intensity class of each window.
Result FxOilPaint(const DrawingContext& target, const DrawingContext& source, int radius,
                  int levels, int* outLines);

// "Frost Glass": the mean colour of an intensity class of each window drawn at random.
Result FxFrostGlass(const DrawingContext& target, const DrawingContext& source, int radius,
                    int* outLines);

// "RainDrops": magnifying, shaded and blurred drops scattered without overlap.
Result FxRainDrops(const DrawingContext& target, const DrawingContext& source, int maxSize,
                   int drops, int strength, int* outLines);

}  // namespace rfx
