#pragma once
// Bits of a choice record's m_flags word that the choice systems and the
// command dispatch read: what the choice may do, its progress through a
// click, and which command activating it runs. The builders' own bits (per
// character, fade timing) live with the builders.
#include <cstdint>

namespace vesk {

enum ChoiceFlags : uint64_t {
  kChoiceFollowsKeyframes = 0x2,
  kChoiceKeyframesLoaded = 0x4,
  kChoiceSelectable = 0x8,
  kChoiceActivated = 0x10,       // clicked; the dispatch clears it
  kChoiceInputAction = 0x20,
  kChoiceFadeOutArmed = 0x200,
  kChoiceRevealMask = 0x400,
  kChoiceGotoNode = 0x800,
  kChoiceLoadMenu = 0x1000,
  kChoiceNamedCommand = 0x2000,
  kChoiceCloseMenus = 0x8000,     // follow-up: close all menus after the action
  kChoiceAudioLanguage = 0x10000,
  kChoiceTextLanguage = 0x20000,
  kChoiceSwitchMenu = 0x80000,
  kChoiceNextLanguagePage = 0x100000,
  kChoicePreviousLanguagePage = 0x200000,
  kChoiceRefreshMenu = 0x400000,
  kChoiceOpenAddress = 0x800000,
  kChoiceNewGame = 0x1000000,     // follow-up: a new playthrough after the action
};

}  // namespace vesk
