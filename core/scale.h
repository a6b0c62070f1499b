// SPDX-License-Identifier: MIT
// Scaling a picture by area averaging: how "Open..." and the blend picture
// bring any picture to 300 x 300 (ScaleTo300).
#pragma once

#include <optional>

#include "core/picture.h"

namespace rfx {

// The picture stretched over width x height pixels (both at least 1), the
// aspect ratio not kept: each new pixel is the average of the source area it
// covers, the source pixels cut by its edges weighted by the part of them
// that falls inside, rounded to the nearest byte.
Picture ScaleArea(const Picture& picture, int width, int height);

// Scales to 300 x 300 with ScaleArea. A picture already 300 x 300, or none,
// is left as it is.
void ScaleTo300(std::optional<Picture>& picture);

}  // namespace rfx
