// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "core/picture.h"
#include "core/run.h"

namespace rfx {

// One step of work: an effect row at a slider position, with what the row
// may take besides the picture.
struct EffectStep {
  const EffectRow* row = nullptr;
  int slider = 0;
  PackedColor color = 0;
  // The blend picture, none for other rows; one of another size than the
  // picture is scaled to its size first (ScaleArea).
  const Picture* second = nullptr;
};

enum class StepStatus {
  Done,       // the routine ran (whatever it returned)
  Cancelled,  // the run was cancelled: the result is a copy of the picture
  NoEffect,   // no row, or the Ascii row, which gives text (ApplyAscii)
};

struct StepOutcome {
  StepStatus status = StepStatus::NoEffect;
  Result routineResult = S_OK;
  int lines = 0;              // what the routine stored in outLines
  std::uint32_t elapsed = 0;  // milliseconds the routine took
};

// Applies the step to picture, as the run says (threads, seed, progress,
// cancel), and leaves the outcome in result, whose memory is reused. result
// has picture's size afterwards: what the routine wrote, and the picture
// itself wherever it wrote nothing (a routine that fails, an early return, a
// cancelled run). result must not be picture.
StepOutcome ApplyStep(const EffectStep& step, const Picture& picture, Picture& result,
                      RunContext& run);

struct AsciiOutcome {
  std::string text;  // lines ended by CR LF, as the routine writes them
  std::uint32_t elapsed = 0;
};

// The Ascii counterpart: the picture as text art.
AsciiOutcome ApplyAscii(const Picture& picture, RunContext& run);

}  // namespace rfx
