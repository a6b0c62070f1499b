// SPDX-License-Identifier: MIT
#pragma once

#include "core/picture.h"

class QImage;

namespace rfx {

// A decoded picture drawn over black into a 24-bit picture, and back (top
// row first, for display).
Picture PictureFromQImage(const QImage& image);
QImage ImageFromPicture(const Picture& picture);

}  // namespace rfx
