// The pause menu, the loading menu and the menu overlay: three ways of
// putting the running story aside without leaving the node.
#include <algorithm>

#include "engine/frame_weave.h"
#include "engine/menu_lifecycle.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "services/game_center_manager.h"

namespace fv {

namespace {

bool achievementsUserLoggedOn() {
  auto* gameCenter = bm::instanceOf<bm::GameCenterManagerSteam>();
  return gameCenter != nullptr && gameCenter->isLoggedOn();
}

// Falls back to the default language when no localization manager exists, so the list of menu
// files can still be built.
bm::LanguageId currentTextLanguage() {
  const auto* localization = bm::instanceOf<bm::LocalizationManagerImplementation>();
  return localization != nullptr ? localization->getTextLanguage() : bm::kDefaultLanguage;
}

}  // namespace

void FrameWeave::getPauseMenuFiles(std::vector<uint32_t>& files) {
  // Built on every call, so the menu always matches the current text language.
  files.clear();
  // isPauseMenuOpen() goes into the choice of files, so the result depends on whether the open
  // flag is already set when this is called.
  for (const std::string& name : pauseMenuFiles(isPauseMenuOpen(), achievementsUserLoggedOn(), currentTextLanguage()))
    files.push_back(bm::hashId(name));
}

void FrameWeave::setPauseMenu(bool open) {
  if (open) {
    if (isPauseMenuOpen()) {
      resetScrubbingState();
      return;
    }
    // The request is dropped, not queued: while the loading menu, the overlay or the closing fade
    // runs, a caller has to ask again later.
    if ((m_flags & (kEngineLoadingMenuShown | kEngineMenuOverlay | kEngineCodaFade)) != 0) return;
    // The flag goes up before the list is built, because getPauseMenuFiles passes the open state
    // on to pauseMenuFiles.
    m_flags |= kEnginePauseMenuOpen;
    setPaused(true, true);
    std::vector<uint32_t> files;
    getPauseMenuFiles(files);
    showMenus(files);
    resetScrubbingState();
    return;
  }
  if (isPauseMenuOpen()) {
    closeMenus();
    m_flags &= ~uint64_t {kEnginePauseMenuOpen};
  }
  setPaused(false, true);
  resetScrubbingState();
}

void FrameWeave::showLoadingMenu(bool show) {
  if (show) {
    // A repeated show ends here too, so one hide is enough to undo it.
    if (isCurrentNodeMenuNode() || isPauseMenuOpen() || (m_flags & kEngineLoadingMenuShown) != 0) return;
    setPaused(true, true);
    m_flags |= kEngineLoadingMenuShown;
    showMenu(bm::hashId(kLoadingMenu));
    setupLoadingIcon();
    return;
  }
  if ((m_flags & kEngineLoadingMenuShown) == 0) return;
  if (!isPauseMenuOpen()) setPaused(false, true);
  m_flags &= ~uint64_t {kEngineLoadingMenuShown};
  closeMenus();
}

void FrameWeave::setMenuOverlay(bool on) {
  if (on) {
    if (isPauseMenuOpen()) return;
    if ((m_flags & kEngineMenuOverlay) != 0) {
      // Entities added since the overlay came on are set aside as well. With the index at 40, a
      // high water of 55 moves it to 55, while one of 30 leaves it at 40.
      m_firstActiveEntity = std::max(m_firstActiveEntity, m_storyWorld.highWater());
      return;
    }
    m_flags |= kEngineMenuOverlay;
    setPaused(true, false);  // pictures only: the sound keeps playing
    // Loops that start at this index, such as updatePrompts and renderWorld, now pass over the
    // entities present so far and handle only later ones.
    m_firstActiveEntity = m_storyWorld.highWater();
    for (View& view : m_renderGraph.views()) view.skipped = true;
    return;
  }
  if ((m_flags & kEngineMenuOverlay) == 0) return;
  m_flags &= ~uint64_t {kEngineMenuOverlay};
  // The second argument matches the one given when the overlay came on, so the sound is left alone
  // both ways.
  setPaused(false, false);
  m_firstActiveEntity = 0;
  for (View& view : m_renderGraph.views()) view.skipped = false;
}

}  // namespace fv
