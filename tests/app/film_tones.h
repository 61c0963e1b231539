#pragma once
// What the sample film's sounds are heard as in the player's output
// (tools/make_sample_sounds.sh writes them as plain tones), and the least
// level each reaches in the mix: the music and ambience loops under them stay
// well below.
#include <initializer_list>

namespace bm::test {

// The main menu's sting (its "MainMenu" event): a chord of 523, 659 and 784 Hz.
inline constexpr std::initializer_list<double> kMenuSting = {523.25, 659.25, 783.99};
inline constexpr double kStingLevel = 0.08;
// A line of English(US) dialogue, the intro's first among them: a 440 Hz tone
// at more than twice the sting's level.
inline constexpr std::initializer_list<double> kEnglishDialogue = {440.0};
inline constexpr double kDialogueLevel = 0.15;
// The intro's own sound (its node's "Intro" event): a chime of 1.25 kHz for
// half a second, as loud as a line of dialogue and of a tone no other sound
// of the film has.
inline constexpr std::initializer_list<double> kIntroChime = {1250.0};
inline constexpr double kChimeLevel = 0.15;

}  // namespace bm::test
