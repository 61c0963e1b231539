// Menus shown over the story and closed again, language paging and the
// checks that classify the current node.
#include "engine/menu_lifecycle.h"

#include <algorithm>

#include "engine/clip_layers.h"
#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "scripting/lua_manager.h"
#include "services/analytics_manager.h"

namespace fv {

namespace {

constexpr float kMenuOverlayIntensity = 0.95f;
constexpr float kMenuUpdateStep = 1.0f / 60.0f;
constexpr const char* kBlurView = "blur_copy";
constexpr const char* kStoryViews[] = {"downsampled_output_blit", "choice_layer_spawn_smoke", "clips",
                                       "panning_clips", "depth_of_field"};

void setSelectedChoice(int32_t choice) {
  if (auto* scripts = bm::instanceOf<LuaManager>()) scripts->setSelectedChoice(choice);
}

void setScreen(const char* name) {
  if (bm::AnalyticsManager* analytics = bm::analyticsManager()) analytics->setScreen(name);
}

}  // namespace

int32_t languageMenuPage(const std::string& fileName) {
  if (fileName == "v2_lang_text_0.json" || fileName == "v2_lang_audio_0.json") return 0;
  if (fileName == "v2_lang_text_1.json") return 1;
  return -1;
}

std::vector<std::string> languagePageFiles(const std::string& currentMenuName, int32_t page) {
  const size_t underscore = currentMenuName.rfind('_');
  const std::string prefix = underscore == std::string::npos ? std::string() : currentMenuName.substr(0, underscore + 1);
  std::vector<std::string> files = {prefix + std::to_string(page) + ".json", kLanguageCancelMenu};
  if (currentMenuName.find("text") != std::string::npos) files.push_back(page > 0 ? kArrowPrevMenu : kArrowNextMenu);
  return files;
}

std::vector<std::string> pauseMenuFiles(bool pauseMenuOpen, bool loggedOn, bm::LanguageId textLanguage) {
  const bool rightToLeft = textLanguage == bm::kRightToLeftLanguage;
  std::vector<std::string> files;
  if (pauseMenuOpen) {
    files = {"v2_pause_base.json", rightToLeft ? "v2_pause_options_rtl.json" : "v2_pause_options.json"};
  } else {
    files = {"v2_settings_base.json", rightToLeft ? "v2_settings_options_rtl.json" : "v2_settings_options.json",
             "v2_option_legal.json"};
  }
  if (loggedOn) files.push_back(kAchievementsMenu);
  return files;
}

void FrameWeave::setStoryViewsHeld(bool held) {
  m_storyViewsHeld = held;
  // A story without a depth-of-field entity has no blurred copy in its list yet.
  if (held && m_renderGraph.findView(bm::hashId(kBlurView), -1) == nullptr) buildViewList(m_storyWorld);
  for (View& view : m_renderGraph.views()) {
    if (view.nameId == bm::hashId(kBlurView)) view.enabled = held;
    for (const char* name : kStoryViews) {
      if (view.nameId == bm::hashId(name)) view.enabled = !held;
    }
  }
}

void FrameWeave::showMenus(std::vector<uint32_t> menus) {
  if (menus.empty()) return;
  loadMissingMenus(menus);
  World& world = m_storyWorld;
  m_savedStoryConstants = world.nodeConstants;
  world.recomputeHighWater();
  m_currentMenuName.clear();
  m_languagePage = 0;

  bool first = true;
  for (const uint32_t id : menus) {
    const auto cached = m_menuCache.find(id);
    if (cached == m_menuCache.end()) continue;  // a menu the cache lacks is skipped
    World& menu = *cached->second;
    const uint64_t count = menu.highWater();
    bool hasPicture = false;
    for (uint64_t index = 0; index < count; ++index)
      hasPicture |= (menu.masks[index] & (kCmpClip | kCmpFullscreenTexture)) != 0;
    if (hasPicture) {
      hideClips();
      destroyInactiveEntities(world, 0);
      world.recomputeHighWater();
    }
    const uint64_t start = world.highWater();
    if (count > 1) {
      world.reserve(start + count);
      for (uint64_t index = 1; index < count; ++index) {
        const uint64_t target = start + index - 1;
        world.copyEntityFrom(menu, index, target);
        uint64_t& parent = world.parents[target];
        if (parent >= 1 && parent < count) parent += start - 1;
      }
    }
    world.recomputeHighWater();
    buildViewList(world);
    m_shownMenus.push_back(&menu);
    m_shownMenuStarts.push_back(start);
    if (first) {
      m_firstActiveEntity = start;
      m_menuRangeStart = start;
    } else {
      m_firstActiveEntity = std::min(m_firstActiveEntity, start);
    }
    first = false;
    const auto name = m_menuNames.find(id);
    if (name != m_menuNames.end() && languageMenuPage(name->second) >= 0) {
      m_currentMenuName = name->second;
      m_languagePage = languageMenuPage(name->second);
    }
  }

  if (isCurrentNodeMenuNode()) {
    for (uint64_t index = 0; index < m_firstActiveEntity; ++index) {
      if ((world.masks[index] & (kCmpClip | kCmpFullscreenTexture)) == 0) continue;
      const uint64_t target = world.highWater();
      world.reserve(target + 1);
      world.copyEntityFrom(world, index, target);
      world.recomputeHighWater();
      break;
    }
  } else {
    setStoryViewsHeld(true);
    m_renderGraph.setCompositeOverlayIntensity(kMenuOverlayIntensity);
  }
  // The copies are in use: none of their indexes may be handed out.
  world.rebuildFreeList();

  const auto firstName = m_menuNames.find(menus.front());
  setScreen(firstName != m_menuNames.end() ? firstName->second.c_str() : "");

  m_flags |= kEngineStoryHeldUnderMenus;
  setSelectedChoice(-1);
  updateTransforms();
  updateTexts(kMenuUpdateStep);

  bool labelsShown = false;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    restartChoiceFade(world, index);
    if ((world.masks[index] & kCmpLabel) == 0) continue;
    world.drawIds[index] = bm::hashId("subtitle_font");
    labelsShown = true;
  }
  // The menu's labels fade in from nothing, with the menu.
  if (labelsShown) m_renderGraph.setInterfaceTint(0.0f);

  // The range ends where the last copy ends: a copied slot that holds no
  // entity (a menu's own free slot) still belongs to its menu, so the high
  // water can fall short of it, and a close would then leave the first menu.
  m_menuRangeEnd = world.highWater();
  if (!m_shownMenus.empty() && m_shownMenuStarts.size() == m_shownMenus.size() && m_shownMenus.back()->highWater() > 0)
    m_menuRangeEnd = std::max(m_menuRangeEnd, m_shownMenuStarts.back() + m_shownMenus.back()->highWater() - 1);
}

void FrameWeave::showMenu(uint32_t menu) { showMenus({menu}); }

void FrameWeave::closeMenus() {
  if (m_firstActiveEntity == 0) return;
  World& world = m_storyWorld;
  const uint64_t end = std::min(m_menuRangeEnd, world.capacity());
  const uint64_t start = std::min(m_menuRangeStart, end);

  // The copies borrow what they point at: clearing them deletes
  // nothing of the cached menus. Later entities move down, every stored
  // index (parents, first glyphs) following them; the free list is rebuilt.
  for (uint64_t index = start; index < end; ++index) {
    if (world.isAllocated(index)) world.destroyEntity(index);
  }
  world.eraseEntities(start, end - start);

  m_firstActiveEntity = 0;
  world.recomputeHighWater();
  m_menuRangeStart = m_menuRangeEnd = world.highWater();

  // Only the newest show goes: the menus whose copies began in the closed
  // range; older menus stay in the story. Their sizes would not tell them
  // apart: a menu whose last slot is free shares it with the next menu's
  // copy, and a rebuild for a new language may have grown a menu since it
  // was shown. A menu left on the list by mistake would have its choices
  // rebuilt from whatever lies where its copy was, and shown twice.
  m_shownMenuStarts.resize(m_shownMenus.size(), start);
  while (!m_shownMenus.empty() && m_shownMenuStarts.back() >= start) {
    m_shownMenus.pop_back();
    m_shownMenuStarts.pop_back();
  }
  // The menus still shown lie below the removed range, where their copies
  // were placed; entities made while the newer show was up (the loading icon
  // of a jump, say) moved down above them, so the high-water count does not
  // tell where they start.
  if (!m_shownMenus.empty()) {
    const uint64_t lastSize = m_shownMenus.back()->highWater() > 0 ? m_shownMenus.back()->highWater() - 1 : 0;
    m_menuRangeStart = m_shownMenuStarts.front();
    m_menuRangeEnd = std::min(m_shownMenuStarts.back() + lastSize, start);
  }

  m_renderGraph.setCompositeOverlayIntensity(0.0f);
  m_flags &= ~uint64_t {kEngineStoryHeldUnderMenus};
  setStoryViewsHeld(false);
  // A menu closed while its labels are faded (by Escape before its fade-in,
  // or by its clicked choice after the fade-out) leaves that fade in the
  // interface tint; the story's own labels (subtitles, node labels) and any
  // menu still shown are drawn unfaded again.
  m_renderGraph.setInterfaceTint(1.0f, 1.0f);

  world.nodeConstants = m_savedStoryConstants;
  setScreen("game");
  setSelectedChoice(-1);

  for (uint64_t index = 0; index < world.highWater(); ++index) restartChoiceFade(world, index);
}

void FrameWeave::switchToMenu(uint32_t menu) {
  closeMenus();
  showMenu(menu);
}

void FrameWeave::switchToMenus(const std::vector<uint32_t>& menus) {
  closeMenus();
  showMenus(menus);
}

void FrameWeave::showLanguagePage(int32_t page) {
  std::vector<uint32_t> ids;
  for (const std::string& file : languagePageFiles(m_currentMenuName, page)) {
    ids.push_back(bm::hashId(file));
    // A page not listed in the registry is still known by name once shown.
    m_menuNames.emplace(ids.back(), file);
  }
  switchToMenus(ids);
}

void FrameWeave::nextLanguagePage() {
  if (isPauseMenuOpen()) {
    showLanguagePage(m_languagePage + 1);
  } else {
    setSelectedChoice(kNextLanguagePageChoice);
  }
}

void FrameWeave::previousLanguagePage() {
  if (isPauseMenuOpen()) {
    showLanguagePage(m_languagePage - 1);
  } else {
    setSelectedChoice(kPreviousLanguagePageChoice);
  }
}

void FrameWeave::refreshOpenMenu() {
  if (isPauseMenuOpen()) {
    std::vector<uint32_t> files;
    getPauseMenuFiles(files);
    switchToMenus(files);
  } else {
    requestGotoNode(m_settingsNodeName);
  }
}

bool FrameWeave::isOnSettingsNode() { return bm::hashId(getLastFunction()) == bm::hashId(m_settingsNodeName); }

bool FrameWeave::hasSavedGame() { return m_saveGame.hasSavedProgress() && m_saveGame.getSavedScene() != 0; }

void restartChoiceFade(World& world, uint64_t index) {
  if ((world.masks[index] & kCmpChoice) == 0 || !world.choices[index]) return;
  vesk::Choice& choice = *world.choices[index];
  choice.m_state = 1;
  choice.m_fadeInStart = 0.0f;
  choice.m_fadeInEnd = 0.5f;
  choice.m_fadeOutStart = 0.0f;
  choice.m_fadeOutEnd = 1.0f;
  choice.m_flags &= ~uint64_t {0x200};
  world.times[index] = 0.0f;
}

}  // namespace fv
