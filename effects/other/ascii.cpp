// SPDX-License-Identifier: MIT
#include "effects/other/other.h"

namespace rfx {

Result FxAsciiSize(const DrawingContext& context, int* outCount) {
  (void)context;
  if (outCount) *outCount = 0;
  return E_FAIL;  // not written yet
}

Result FxAscii(const DrawingContext& context, char* text, int* outLines) {
  (void)context;
  if (text) text[0] = 0;
  if (outLines) *outLines = 0;
  return E_FAIL;  // not written yet
}

}  // namespace rfx
