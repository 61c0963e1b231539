// The loading menu's texts and the error menus of node readiness. Both exist
// only with the on-demand-content start-up option: the loading menu takes
// the place of the menu overlay when a node keeps its clips unready for long.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "platform/device.h"

namespace fv {
namespace {

constexpr const char* kNeedsRestartMenu = "needs_restart_menu.json";
constexpr const char* kSpaceErrorMenu = "space_error_menu.json";

constexpr uint32_t kRequiresRestartKey = bm::hashId("app-requires-restart");
constexpr uint32_t kWaitingToStartKey = bm::hashId("waiting-to-start");
constexpr uint32_t kNeedToDownloadKey = bm::hashId("need-to-download-content");
constexpr uint32_t kNoConnectionKey = bm::hashId("no-internet-connection");
constexpr const char* kConnectionToggleKey = "internet-connection";
constexpr int32_t kConnected = 1;

constexpr float kProgressLabelScale = 0.7f;
// Where the progress label sits beside the loading icon, in icon half sizes.
constexpr float kProgressBesideIconX = 0.2f;
constexpr float kProgressBesideIconY = 1.6f;
constexpr float kProgressLabelWrap = 1.0f;
// The rest of the menu (its texts and choices) appears after this wait, or
// once the content is all but there.
constexpr float kShowMenuAfterSeconds = 3.0f;
constexpr float kAlmostFetched = 0.99f;

constexpr uint64_t kNone = ~uint64_t {0};

bool endsInPercent(const std::string& text) { return !text.empty() && text.back() == '%'; }

void setShown(World& world, uint64_t index, bool shown) {
  if (index == kNone) return;
  if (shown) {
    world.states[index] &= ~uint64_t {kEntityHidden};
  } else {
    world.states[index] |= kEntityHidden;
  }
}

}  // namespace

void FrameWeave::updateLoadingLabels(float progress, float waitedSeconds) {
  if ((m_flags & kEngineLoadingMenuShown) == 0) return;
  auto* texts = bm::instanceOf<bm::LocalizationManagerImplementation>();

  // What the progress label says.
  std::string progressText;
  uint32_t progressKey = 0;
  if (progress < 0.0f) {
    progressKey = kRequiresRestartKey;
    if (texts != nullptr) progressText = texts->getText(kRequiresRestartKey, texts->getTextLanguage());
  } else if (progress < 0.01f) {
    progressText = "1%";
  } else if (progress < 1.0f) {
    progressText = std::to_string(static_cast<int>(progress * 100.0f)) + "%";
  }

  // The menu's parts.
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  uint64_t progressLabel = kNone, statusLabel = kNone, toggle = kNone, icon = kNone;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (!world.isAllocated(index)) continue;
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpLoadingIcon) != 0) icon = index;
    if (std::string_view(world.textKeys[index].text.data()) == kConnectionToggleKey) toggle = index;
    if ((mask & kCmpText) == 0) continue;
    const uint32_t key = world.textIds[index];
    const bool percent = world.texts[index] && endsInPercent(world.texts[index]->text);
    if (percent || key == kRequiresRestartKey || key == kWaitingToStartKey || (mask & kCmpProgressLabel) != 0)
      progressLabel = index;
    if (key == kNeedToDownloadKey || key == kNoConnectionKey) statusLabel = index;
  }

  const bool connected = bm::getNetworkStatus() == kConnected;

  // The progress label beside the icon.
  if (progressLabel != kNone && progress < 1.0f) {
    if (!world.texts[progressLabel]) world.texts[progressLabel] = EditableText::create();
    world.texts[progressLabel]->text = progressText;
    world.textIds[progressLabel] = progressKey;
    if (const uint32_t drawId = world.drawIds[progressLabel]; drawId != 0) {
      bm::Font* font = world.fonts[progressLabel].font.payload();
      bm::ResourceRef<bm::Font*> labelFont;
      if (font == nullptr) {
        if (bm::ResourceManager* cache = bm::ResourceManager::instance()) {
          labelFont = cache->findReadyFont(bm::hashId("label_font"));
          font = labelFont.payload();
        }
      }
      buildLabelGeometry(progressLabel, font, drawId, kProgressLabelWrap);
    }
    world.scales[progressLabel] = bm::Vec3 {kProgressLabelScale, kProgressLabelScale, kProgressLabelScale};
    if (icon != kNone) {
      const bm::Vec3 iconAt = world.positions[icon];
      const bm::Vec3 iconScale = world.scales[icon];
      world.positions[progressLabel] = bm::Vec3 {iconAt.x + kProgressBesideIconX * iconScale.x,
                                                 iconAt.y + kProgressBesideIconY * iconScale.y, iconAt.z};
    }
    setShown(world, progressLabel, connected);
    setShown(world, icon, connected);
  }

  // The connection's state in words.
  auto say = [&](uint64_t index, const char* key) {
    if (index == kNone) return;
    if (!world.texts[index]) world.texts[index] = EditableText::create();
    world.texts[index]->text = texts != nullptr ? texts->getText(bm::hashId(key), texts->getTextLanguage()) : key;
    world.textIds[index] = bm::hashId(key);
  };
  say(toggle, connected ? "on-capitalised" : "off-capitalised");
  say(statusLabel, connected ? "need-to-download-content" : "no-internet-connection");

  // The rest of the menu waits a little, its choices frozen meanwhile.
  const bool showRest = waitedSeconds > kShowMenuAfterSeconds || progress > kAlmostFetched;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (index == progressLabel || index == icon) continue;
    if (!world.isAllocated(index) || (world.states[index] & kEntityActive) == 0) continue;
    setShown(world, index, showRest);
    if ((world.masks[index] & kCmpChoiceOwner) == 0) continue;
    if (showRest) {
      world.states[index] &= ~uint64_t {kEntityFrozen};
    } else {
      world.states[index] |= kEntityFrozen;
    }
  }
}

void FrameWeave::showReadinessErrorMenu(float progress) {
  NodeReadiness& state = m_readiness;
  if (state.errorShown) return;
  state.errorShown = true;
  // How far the fetch report lies beyond -1 picks the menu: exactly -1 (or a
  // failed clip) asks for a restart, anything further reports missing space.
  const float beyond = std::fabs(progress) - 1.0f;
  const uint32_t menu = bm::hashId(beyond >= 1.0f ? kSpaceErrorMenu : kNeedsRestartMenu);
  if ((m_flags & kEngineLoadingMenuShown) != 0) {
    switchToMenu(menu);
    m_flags &= ~uint64_t {kEngineLoadingMenuShown};
  } else {
    setPaused(true, true);
    showMenu(menu);
  }
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (!world.isAllocated(index) || (world.masks[index] & kCmpText) == 0) continue;
    world.positions[index] = bm::Vec3 {0.5f * m_videoSize.x, 0.5f * m_videoSize.y, world.positions[index].z};
  }
}

}  // namespace fv
