#pragma once
// Readable names for the cases of parameterised tests, so that ctest lists
// them by what they test (and `ctest -R` can pick one) instead of by the
// bytes of their parameter, which change between builds.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace bm::test {

// "writes never acknowledged" -> "WritesNeverAcknowledged": every run of
// letters and digits starts with a capital, everything else is dropped.
inline std::string caseNameFromText(std::string_view text) {
  std::string name;
  bool wordStart = true;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte)) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
    wordStart = false;
  }
  return name.empty() ? std::string("Case") : name;
}

// The name generator for cases that carry a `what` text. Two cases whose
// texts give the same name would stop the suite from registering, so the
// texts of one table must differ in their letters and digits.
struct CaseNamedByWhat {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return caseNameFromText(info.param.what);
  }
};

}  // namespace bm::test
