// The system language of a desktop without a language setting of its own:
// the locale's language (and, where the player tells them apart, region).
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/device.h"

namespace bm {
namespace {

constexpr int32_t kEnglish = 1;

struct LocaleLanguage {
  std::string_view prefix;  // "ll" or "ll_CC"; longer prefixes are listed first
  int32_t languageId;
};

// Language numbers as the localisation tables count them.
constexpr std::array<LocaleLanguage, 20> kLocaleLanguages = {{
    {"pt_BR", 6},  {"es_MX", 21}, {"es_419", 21}, {"zh_TW", 31}, {"zh_HK", 31}, {"zh_MO", 31}, {"en", 1},
    {"ar", 5},     {"pt", 24},    {"bg", 7},      {"nl", 11},    {"fr", 13},    {"de", 15},    {"el", 16},
    {"hu", 18},    {"it", 19},    {"pl", 23},     {"ru", 26},    {"es", 29},    {"zh", 30},
}};

}  // namespace

int32_t languageFromLocale(std::string_view locale) {
  // "ll_CC.codeset@modifier": only the language and region matter.
  const size_t cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  for (const LocaleLanguage& entry : kLocaleLanguages) {
    if (!locale.starts_with(entry.prefix)) continue;
    // "en" must not match "eo"; the prefix ends the name or is followed by "_".
    if (locale.size() == entry.prefix.size() || locale[entry.prefix.size()] == '_') return entry.languageId;
  }
  return kEnglish;
}

int32_t getSystemLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return languageFromLocale(value);
  }
  return kEnglish;
}

}  // namespace bm
