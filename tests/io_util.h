// SPDX-License-Identifier: MIT
// Files for the tests of picture input and output.
#pragma once

#include <filesystem>

namespace rfx::test {

// The sample picture files, tests/fixtures of the source tree.
inline const std::filesystem::path kFixtures =
    std::filesystem::path(RFX_SOURCE_DIR) / "tests" / "fixtures";

}  // namespace rfx::test
