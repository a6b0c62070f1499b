// SPDX-License-Identifier: MIT
#pragma once

#include "core/context.h"

namespace rfx {

// "Invertion Adjust": TODO
Result FxInvertionAdjust(const DrawingContext& target, const DrawingContext& source, int level,
                         int* outLines);

// "Monochrome": TODO
Result FxMonochrome(const DrawingContext& target, const DrawingContext& source, int threshold,
                    int* outLines);

// "Replace Color": TODO
Result FxReplaceColor(const DrawingContext& target, const DrawingContext& source,
                      PackedColor matchColor, PackedColor newColor, int tolerance, int* outLines);

// "Ascii Effect": the number of characters to reserve for the text of the
// picture current in context.
Result FxAsciiSize(const DrawingContext& context, int* outCount);

// "Ascii Effect": writes the picture as text into text, which must hold the
// count FxAsciiSize gave.
Result FxAscii(const DrawingContext& context, char* text, int* outLines);

// "Random Points": TODO
Result FxRandomPoints(const DrawingContext& target, const DrawingContext& source, int spacing,
                      PackedColor color, int* outLines);

// "Solarize": TODO
Result FxSolarize(const DrawingContext& target, const DrawingContext& source, int invertHigh,
                  int* outLines);

// "Fog Effect": TODO
Result FxFogEffect(const DrawingContext& target, const DrawingContext& source, int amount,
                   int* outLines);

// "Canvas Adjust": TODO
Result FxCanvasAdjust(const DrawingContext& target, const DrawingContext& source, int fold,
                      int* outLines);

// "Relief": TODO
Result FxRelief(const DrawingContext& target, const DrawingContext& source, int* outLines);

// "Tile Effect": TODO
Result FxTileEffect(const DrawingContext& target, const DrawingContext& source, int tileWidth,
                    int tileHeight, int jitter, int* outLines);

// "Fragment": TODO
Result FxFragment(const DrawingContext& target, const DrawingContext& source, int distance,
                  int* outLines);

// "Oil Paint": TODO
Result FxOilPaint(const DrawingContext& target, const DrawingContext& source, int radius,
                  int levels, int* outLines);

// "Frost Glass": TODO
Result FxFrostGlass(const DrawingContext& target, const DrawingContext& source, int radius,
                    int* outLines);

// "RainDrops": TODO
Result FxRainDrops(const DrawingContext& target, const DrawingContext& source, int maxSize,
                   int drops, int strength, int* outLines);

}  // namespace rfx
