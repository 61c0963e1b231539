#pragma once
// The sample film's sound events that are meant to be silent: the film posts
// them (a clip's "PlayClip_" event as it starts) and no bank holds them. Every
// other event the film posts must be held by a bank loaded at that moment.
#include <algorithm>
#include <iterator>
#include <string_view>

namespace bm::test {

inline constexpr std::string_view kSilentFilmEvents[] = {
    "PlayClip_s001_9010_a",  // the credits roll over the music
    "PlayClip_s003_0020_a",  // the cellar is a still room; its door creaks as the node begins
    "PlayClip_s003_0030_a",  // the quay: the picture file's own line belongs to no node
    "PlayClip_s003_0040_a",  // the closed shutters
    "PlayClip_pan_wide",     // the harbour's panorama, under the ambience
    "PlayClip_wipe_fog",     // the fog itself; the window's wiping has the sound
    "PlayClip_piano_keys",   // the piano's picture; each key pressed plays its note
};

inline bool isMeantSilent(std::string_view eventName) {
  return std::find(std::begin(kSilentFilmEvents), std::end(kSilentFilmEvents), eventName) !=
         std::end(kSilentFilmEvents);
}

}  // namespace bm::test
