/*
 * Maps a numeric language id to the sound kit's language name by a linear search through a fixed
 * table, whose strings are static and so stay valid for the caller.
 */
#include "media/audio_language.h"

#include <array>

namespace bm {
namespace {

struct AudioLanguageEntry {
  LanguageId id;
  const char* name;
};

// Seventeen ids; the two Chinese scripts (30, 31) are subtitles only.
constexpr std::array<AudioLanguageEntry, 17> kAudioLanguageTable = {{
    {0, "English(US)"},
    {1, "English(US)"},
    {2, "English(US)"},
    {5, "Arabic"},
    {6, "Portuguese(Brazil)"},
    {7, "Bulgarian"},
    {11, "Dutch"},
    {13, "French"},
    {15, "German"},
    {16, "Greek"},
    {18, "Hungarian"},
    {19, "Italian"},
    {21, "Spanish(Latin America)"},
    {23, "Polish"},
    {24, "Portuguese(Portugal)"},
    {26, "Russian"},
    {29, "Spanish(Spain)"},
}};

}  // namespace

const char* findAudioLanguageName(LanguageId languageId) {
  for (const AudioLanguageEntry& entry : kAudioLanguageTable) {
    if (entry.id == languageId) return entry.name;
  }
  // The caller decides what null means: setAudioLanguageIndex keeps the current voices,
  // getAudioLanguageName answers the default name.
  return nullptr;
}

}  // namespace bm
