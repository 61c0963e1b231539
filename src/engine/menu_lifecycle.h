#pragma once
// The file lists of the menus shown over the story: language pages and the
// pause and settings menus.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/language_table.h"

namespace fv {

class World;

inline constexpr const char* kLanguageCancelMenu = "v2_lang_cancel.json";
inline constexpr const char* kArrowNextMenu = "v2_arrow_next.json";
inline constexpr const char* kArrowPrevMenu = "v2_arrow_prev.json";
inline constexpr const char* kLoadingMenu = "odr_menu.json";
inline constexpr const char* kAchievementsMenu = "v2_option_achievements.json";
// The story script pages the language menu nodes on these selected choices.
inline constexpr int32_t kNextLanguagePageChoice = 0xffff;
inline constexpr int32_t kPreviousLanguagePageChoice = 0x10000;

// The page of a language menu file; -1 for any other file.
int32_t languageMenuPage(const std::string& fileName);

// The menus of a language page: the page file (the current name up to its
// last "_", the page number, ".json"), the cancel button, and for text pages
// the arrow to the other page.
std::vector<std::string> languagePageFiles(const std::string& currentMenuName, int32_t page);

// The pause menu's files when it is open, else the settings menu's, in the
// right-to-left variant for that text language; the achievements page is
// added for a logged-on user.
std::vector<std::string> pauseMenuFiles(bool pauseMenuOpen, bool loggedOn, bm::LanguageId textLanguage);

// A menu shown anew starts its choice at index from the first frame of its
// fade in; entities without a choice are left alone.
void restartChoiceFade(World& world, uint64_t index);

}  // namespace fv
