#pragma once
// The audio languages: which language's spoken dialogue plays, named as the
// sound kit names its language sub-folders.
#include <string>

#include "framework/language_table.h"

namespace bm {

// The language every start begins with, and the fallback name.
constexpr const char* kDefaultAudioLanguage = "English(US)";

// The kit's language name (also the sub-folder of that language's banks and
// media) of a language id; null for languages without sound (the text-only
// ones and ids outside the table).
const char* findAudioLanguageName(LanguageId languageId);

}  // namespace bm
