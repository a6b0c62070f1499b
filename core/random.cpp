// SPDX-License-Identifier: MIT
#include "core/random.h"

namespace rfx::crt {

namespace {
Sequence shared(1);
}

void srand(std::uint32_t seed) { shared = Sequence(seed); }

int rand() { return shared.Next(); }

std::uint32_t State() { return shared.State(); }

void SetState(std::uint32_t state) { shared = Sequence(state); }

}  // namespace rfx::crt
