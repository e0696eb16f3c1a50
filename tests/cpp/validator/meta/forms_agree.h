// The forms of a generated meta-schema check agree on every document of a case table: the boolean
// form fails exactly where the first-error form reports, and the every-error form's first error is
// the first-error form's.
#pragma once

#include <gtest/gtest.h>

#include "../spine_fixtures.h"
#include "error_description.h"
#include "validator/node/location.h"

namespace kestrova::validator::testing {

template <class Cases>
void expect_forms_agree(const Cases& cases, BoxedError (*first_error)(const json::Value&),
                        bool (*is_valid)(const json::Value&),
                        void (*every_error)(const json::Value&, const LazyLocation&, ErrorList&)) {
  for (const auto& c : cases) {
    const json::Value document = parse(c.document);
    const BoxedError first = first_error(document);
    EXPECT_EQ(is_valid(document), first == nullptr) << c.document;
    ErrorList every;
    const LazyLocation root;
    every_error(document, root, every);
    EXPECT_EQ(every.empty(), first == nullptr) << c.document;
    if (first && !every.empty()) {
      EXPECT_EQ(describe(*every.front()), describe(first)) << c.document;
    }
  }
}

}  // namespace kestrova::validator::testing
