// SPDX-License-Identifier: MIT
#include "catalogue/step.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/scale.h"
#include "effects/other/other.h"

namespace rfx {

StepOutcome ApplyStep(const EffectStep& step, const Picture& picture, Picture& result,
                      RunContext& run) {
  // The result stands for a copy of the picture until the routine writes
  // it: a routine that writes every pixel costs no copy.
  result.pixels.ReshapeForOverwrite(picture.Width(), picture.Height());
  const DrawingContext target(&result, &picture);
  StepOutcome outcome;
  if (step.row && step.row->run) {
    // A second picture of another size is brought to the picture's, as the
    // window brings both to 300 x 300.
    std::optional<Picture> scaled;
    const Picture* secondPicture = step.second;
    if (secondPicture && !secondPicture->pixels.Empty() && !picture.pixels.Empty() &&
        (secondPicture->Width() != picture.Width() || secondPicture->Height() != picture.Height()))
      secondPicture = &scaled.emplace(ScaleArea(*secondPicture, picture.Width(), picture.Height()));
    const RunScope scope(run);
    const DrawingContext source(&picture);
    const DrawingContext second(secondPicture);
    const EffectCall call{target,     source,         second,          step.slider,
                          step.color, result.Width(), result.Height(), &outcome.lines};
    const std::uint32_t t0 = MillisecondClock();
    outcome.routineResult = step.row->run(call);
    outcome.elapsed = MillisecondClock() - t0;
    outcome.status = run.Cancelled() ? StepStatus::Cancelled : StepStatus::Done;
  }
  if (outcome.status == StepStatus::Cancelled) {
    // The frames give their target back, but a cancel that comes after the
    // routine's last look must not leave its result either.
    const DrawingContext untouched(&result, &picture);
    untouched.Settle();
  }
  target.Settle();
  return outcome;
}

AsciiOutcome ApplyAscii(const Picture& picture, RunContext& run) {
  const RunScope scope(run);
  const DrawingContext context(&picture);
  int count = 0;
  FxAsciiSize(context, &count);
  std::vector<char> text(static_cast<std::size_t>(std::max(count, 0)) + 1, ' ');
  text.back() = 0;
  int lines = 0;
  AsciiOutcome outcome;
  const std::uint32_t t0 = MillisecondClock();
  FxAscii(context, text.data(), &lines);
  outcome.elapsed = MillisecondClock() - t0;
  outcome.text = text.data();
  return outcome;
}

}  // namespace rfx
