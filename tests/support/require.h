#pragma once
// Tests that need something of the machine (a display, an OpenGL context, the
// ffmpeg tool, test clips, fonts) skip where it is missing when run by hand.
// ./test.sh sets FW_REQUIRE_ALL=1: there a missing need fails the test, so a
// machine problem can never pass rendering or media tests without running them.
//
//   if (window == nullptr) SKIP_UNLESS_REQUIRED() << "no OpenGL window";
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace bm::test {

inline bool everythingRequired() {
  const char* value = std::getenv("FW_REQUIRE_ALL");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

inline ::testing::TestPartResult::Type missingNeedResult() {
  return everythingRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

}  // namespace bm::test

// Returns from the test (or its SetUp) like GTEST_SKIP(), failing instead of
// skipping under FW_REQUIRE_ALL=1. Stream the reason into it.
#define SKIP_UNLESS_REQUIRED()                                                   \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                   \
                           ::bm::test::everythingRequired()                      \
                               ? "Failed: needed under FW_REQUIRE_ALL=1"         \
                               : "Skipped",                                      \
                           ::bm::test::missingNeedResult())
