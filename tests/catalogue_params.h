// SPDX-License-Identifier: MIT
// Tests that run once per catalogue row, named "<id>_<label>".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace rfx::test {

inline std::vector<int> CatalogueIds() {
  std::vector<int> ids;
  for (const EffectRow& row : EffectCatalogue()) ids.push_back(row.id);
  return ids;
}

inline std::string CatalogueRowName(const testing::TestParamInfo<int>& info) {
  std::string name = FindEffect(info.param)->label;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return std::to_string(info.param) + "_" + name;
}

}  // namespace rfx::test
