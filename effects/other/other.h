// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Invertion Adjust": pixel by pixel, every channel folded around level (|level - v|).
Result FxInvertionAdjust(const DrawingContext& target, const DrawingContext& source, int level,
                         int* outLines);

// "Monochrome": pixel by pixel, every pixel white if its grey level exceeds the
// threshold, else black.
Result FxMonochrome(const DrawingContext& target, const DrawingContext& source, int threshold,
                    int* outLines);

// "Replace Color": pixel by pixel, every pixel inside the tolerance band around
// matchColor set to newColor.
Result FxReplaceColor(const DrawingContext& target, const DrawingContext& source,
                      PackedColor matchColor, PackedColor newColor, int tolerance, int* outLines);

// "Ascii Effect": the number of characters to reserve for the text of the
// picture current in context.
Result FxAsciiSize(const DrawingContext& context, int* outCount);

// "Ascii Effect": writes the picture as text into text, which must hold the
// count FxAsciiSize gave.
Result FxAscii(const DrawingContext& context, char* text, int* outLines);

// "Random Points": from the untouched source, about 2 of every spacing pixels
// painted in color, one random draw per pixel from a tick-count seed.
Result FxRandomPoints(const DrawingContext& target, const DrawingContext& source, int spacing,
                      PackedColor color, int* outLines);

// "Solarize": pixel by pixel, the bright channels inverted (or the dark ones when
// invertHigh is 0).
Result FxSolarize(const DrawingContext& target, const DrawingContext& source, int invertHigh,
                  int* outLines);

// "Fog Effect": pixel by pixel, every channel pulled toward 127 by amount, never past it.
Result FxFogEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                   int* outLines);

// "Canvas Adjust": from the untouched source, the columns from fold on show the
// picture mirrored about its middle column; -1 for a fold outside 1..width.
Result FxCanvasAdjust(const DrawingContext& target, const DrawingContext& source, int fold,
                      int* outLines);

// "Relief": embosses each pixel against the pixel two up and two right, from
// the untouched source (in place it reads only pixels not yet changed).
Result FxRelief(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Tile Effect": block copies of tiles of the source to randomly jittered
// places on a target that starts as the source; stores 1 in outLines.
Result FxTileEffect(const DrawingContext& target, const DrawingContext& source, int tileWidth,
                    int tileHeight, int jitter, int* outLines);

// "Fragment": the floor of the mean of four copies shifted by distance, from
// the untouched source.
Result FxFragment(const DrawingContext& target, const DrawingContext& source, int distance,
                  int* outLines);

// "Oil Paint": the mean colour of the most populated intensity class of each
// window, from the untouched source.
Result FxOilPaint(const DrawingContext& target, const DrawingContext& source, int radius,
                  int levels, int* outLines);

// "Frost Glass": the mean colour of an intensity class of each window drawn at
// random, from the untouched source; the draws follow the pixels' order, the
// rows are computed in parallel, and the window's events are let through
// after each row.
Result FxFrostGlass(const DrawingContext& target, const DrawingContext& source, int radius,
                    int* outLines);

// "RainDrops": magnifying, shaded and blurred drops scattered without overlap,
// from the untouched source onto a copy of it.
Result FxRainDrops(const DrawingContext& target, const DrawingContext& source, int maxSize,
                   int drops, int strength, int* outLines);

}  // namespace rfx
