// Helpers of the meta-schema check tests: documents from text, and the one-line error
// descriptions of error_description.h.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "json/reader.h"
#include "json/value.h"
#include "validator/meta/error_description.h"

namespace kestrova::validator::meta::testing {

inline json::Value parse(std::string_view text) {
  auto value = json::read_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

}  // namespace kestrova::validator::meta::testing
