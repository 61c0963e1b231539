/*
 * Checks how a locale name becomes a language number, first by direct conversion, then through the
 * environment variables that supply the name.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/device.h"
#include "support/scoped_variable.h"

namespace bm {
namespace {

TEST(SystemLanguage, LocaleNamesMapOntoTheLanguageTable) {
  struct Case {
    const char* locale;
    int32_t language;
  };
  // The region matters for some languages: es_MX gives 21 and es_ES 29, yet fr_CA and fr both give
  // 13. A shared prefix is not enough, so frr_DE falls back to 1.
  const Case cases[] = {
      {"C", 1},          {"POSIX", 1},       {"C.UTF-8", 1},     {"en_GB.UTF-8", 1}, {"en_US", 1},
      {"fr_FR.UTF-8", 13}, {"fr_CA", 13},    {"fr", 13},         {"ar_EG.UTF-8", 5}, {"de_DE@euro", 15},
      {"pt_BR.UTF-8", 6},  {"pt_PT", 24},    {"es_MX", 21},      {"es_ES", 29},      {"zh_CN.UTF-8", 30},
      {"zh_TW", 31},     {"it_IT", 19},      {"ru_RU", 26},      {"eo", 1},          {"frr_DE", 1},
      {"", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(languageFromLocale(c.locale), c.language) << c.locale;
}

using test::ScopedVariable;

TEST(SystemLanguage, LcAllThenLcMessagesThenLangDecide) {
  {
    // Each block sets or clears all three variables, so the machine's own locale cannot sway the
    // result.
    const ScopedVariable all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
    EXPECT_EQ(getSystemLanguage(), 1) << "nothing set: English";
  }
  {
    // An empty LC_ALL counts as unset: ar_SA from LC_MESSAGES decides, ahead of LANG, and gives 5.
    const ScopedVariable all("LC_ALL", ""), messages("LC_MESSAGES", "ar_SA.UTF-8"), lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(getSystemLanguage(), 5);
  }
  {
    const ScopedVariable all("LC_ALL", "de_DE.UTF-8"), messages("LC_MESSAGES", "ar_SA"), lang("LANG", "fr_FR");
    EXPECT_EQ(getSystemLanguage(), 15);
  }
  {
    const ScopedVariable all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(getSystemLanguage(), 13);
  }
}

}  // namespace
}  // namespace bm
