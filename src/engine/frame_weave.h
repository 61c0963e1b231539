#pragma once
// The engine manager: owns the story world and the particle world, the engine
// state flags, the design-space matrices, the render graph, the presentation
// settings and the save-game state. It starts the story (startEngine) and
// then takes part in every frame: input, update (frame_update.cpp), render
// and back-buffer render (through its render graph).
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/app_options.h"
#include "engine/engine_state_flags.h"
#include "engine/frame_time_status.h"
#include "engine/gesture_clock.h"
#include "engine/interaction_hints.h"
#include "engine/node_readiness.h"
#include "engine/overlay_state.h"
#include "engine/particle_world.h"
#include "engine/render_graph.h"
#include "engine/start_work.h"
#include "engine/touch_event.h"
#include "engine/world.h"
#include "framework/event_manager.h"
#include "framework/manager.h"
#include "framework/math_types.h"
#include "framework/resource.h"
#include "framework/save_game_state.h"
#include "framework/smoothed_value.h"
#include "gfx/context.h"
#include "scripting/script_hooks.h"
#include "story/engine_config.h"
#include "story/node_constants.h"
#include "story/node_desc.h"
#include "story/scene_files.h"

namespace bm {
class Font;
}

namespace fv {

class PanningMechanic;
class ScrubCurve;

// Engine paths: "data/<script folder>/<sub folder>/<file>", relative to the
// data folder.
std::string storyFilePath(const std::string& scriptFolder, const char* subFolder, const char* fileName);

class FrameWeave : public bm::Manager,
                   public bm::EventResponder,
                   public ScriptEngineHooks,
                   public bm::SaveGameStoryHooks {
 public:
  // Stands for the frame being drawn (the hover's, and a press's whose frame
  // on screen is not known), where a frame number is asked for.
  static constexpr uint64_t kLatestFrame = UINT64_MAX;
  FrameWeave();
  ~FrameWeave() override;
  FrameWeave(const FrameWeave&) = delete;
  FrameWeave& operator=(const FrameWeave&) = delete;

  // --- Manager ---
  bool init() override;
  void shutdown() override;
  void reset() override;
  // The frame's pointer events become touches (touch_input.cpp).
  void handleInput(const std::vector<bm::InputEvent>& events) override;
  void update(float dt) override;
  void render() override;
  void renderToBackbuffer() override;
  void enterBackground() override;
  void leaveBackground() override;
  void onEvent(bm::EventId id, const bm::EventArgs& args) override;

  void startEngine(const AppOptions& options);
  int32_t mode() const { return m_mode; }

  // --- Work the start leaves for after the first frame: the rule and its
  // state are in start_work.h, the steps in start_work.cpp.
  const StartWork& startWork() const { return m_startWork; }
  StartWork& startWork() { return m_startWork; }

  // --- State flags ---
  uint64_t getFlags() const override { return m_flags; }
  void setFlags(uint64_t bits) { m_flags |= bits; }
  void clearFlags(uint64_t bits) { m_flags &= ~bits; }
  bool hasFlags(uint64_t bits) const { return (m_flags & bits) == bits; }
  double getTime() const override { return m_time; }
  // The clock swipe gestures are timed by, in milliseconds: the monotonic
  // clock less the spans the story was held (gesture_clock.h).
  uint64_t gestureClockMs() const { return m_gestureClock.nowMs(); }
  void setGestureWallClockForTests(GestureClock::MillisecondClock clock) { m_gestureClock.setWallClock(clock); }

  // --- Worlds ---
  World& storyWorld() { return m_storyWorld; }
  const World& storyWorld() const { return m_storyWorld; }
  ParticleWorld& particleWorld() { return m_particleWorld; }
  // First story-world entity that the systems and the world renderer visit
  // (0 while no menu is shown over the story).
  uint64_t firstActiveEntity() const { return m_firstActiveEntity; }
  void setFirstActiveEntity(uint64_t index) { m_firstActiveEntity = index; }
  int32_t sceneNumber() const { return m_sceneNumber; }
  void setSceneNumber(int32_t scene) { m_sceneNumber = scene; }
  std::set<int32_t>& nodeSceneSet() { return m_nodeSceneSet; }

  // --- Design space ---
  bm::Vec2 getVideoSize() const { return m_videoSize; }
  const std::array<int32_t, 4>& designViewport() const { return m_designViewport; }
  const bm::Mat4& windowToVideoMatrix() const { return m_windowToVideo; }
  const bm::Mat4& orthographicMatrix() const { return m_orthographic; }
  const bm::Mat4& perspectiveMatrix() const { return m_perspective; }
  bm::gfx::Buffer_t* orthographicBuffer() const { return m_orthographicBuffer; }
  bm::gfx::Buffer_t* perspectiveBuffer() const { return m_perspectiveBuffer; }
  // The 16-byte prompt fade block bound by the world renderer.
  bm::gfx::Buffer_t* interfaceFadeBuffer() const { return m_interfaceFadeBuffer; }
  // Stands in for the block the start makes; the caller keeps ownership.
  void setInterfaceFadeBufferForTests(bm::gfx::Buffer_t* buffer) { m_interfaceFadeBuffer = buffer; }

  // Sets the video size and the matrices that follow from it, as the start does.
  void setVideoSizeForTests(float width, float height);
  // Makes the history overlay's full-video quads, as the start does once the
  // story world is ready: without them nothing of the history target reaches
  // the picture.
  void setupHistoryOverlayForTests() { setupHistoryOverlay(); }

  // --- Render graph ---
  RenderGraph& renderGraph() { return m_renderGraph; }
  // Rebuilds the view list for the world from the engine's current state.
  void buildViewList(const World& world);
  const std::string& specialEffectName() const { return m_specialEffectName; }
  // RGBA of the frame target's smallest mip for the last frame drawn that
  // did not hold it, read back when asked (RenderGraph::averageColour).
  bm::Vec4 averageVideoColour();
  bm::Vec4 averageVideoRgb();
  // Bit 0x20 goes into the depth-of-field view's uniforms.
  uint32_t optionWord() const { return m_optionWord; }

  // --- Settings and story data ---
  EngineConfig& engineConfig() { return m_engineConfig; }
  NodeConstants& storyConstants() { return m_storyConstants; }
  bm::SaveGameState& saveGame() { return m_saveGame; }
  const nlohmann::json& textDocument() const { return *m_textDocument; }
  void setTextDocumentForTests(nlohmann::json document);
  const std::string& scriptFolder() const { return m_scriptFolder; }
  const std::string& leavesFolder() const { return m_leavesFolder; }
  int64_t latestSubtitleStart() const { return m_latestSubtitleStart; }
  std::set<int32_t>& trackedTouches() { return m_trackedTouches; }
  bm::SmoothedValue& pauseIconOpacity() { return m_pauseIconOpacity; }
  const std::string& currentMenuName() const { return m_currentMenuName; }
  bool audioRouteActive() const { return m_audioRoute; }
  float audioRouteWindow() const { return m_routeWindow; }

  // --- Touches (touch_input.cpp) ---
  // The last touch handed to the mechanics.
  const TouchEvent& getLastInputEvent() const { return m_lastTouch; }
  bool isPauseCorner(bm::Vec2 position);
  void updatePauseCorner(bm::Vec2 position, int32_t phase);
  // The grip-region test and "touchDown".
  void onTouchDown(bm::Vec2 position);
  // Whether the story script hears presses and releases: not while the
  // pause menu is open.
  bool storyTakesPointer();

  // --- Choice commands (story/choice_commands.cpp)
  // Carries out what the clicked choice of the story-world entity asks for.
  void activateChoice(uint64_t entity);

  // --- Settings and window commands (story/settings_commands.cpp)
  void setEasyReading(bool on);
  void toggleEasyReading();
  void setFullscreen(bool on);
  void toggleFullscreen();
  // Moves the window to the next monitor (past the last: the first) and
  // keeps the choice; returns the index used.
  uint32_t setMonitor();
  void saveMonitorSetting(uint32_t index);
  void setSavingDisabled(bool disabled);
  void setSpecialEffect(const char* name);

  // --- Menus and pause ---
  // The node the story asked to jump to, until the pending requests consume it.
  const std::string& pendingGotoNode() const { return m_pendingNodeName; }
  bool isCodaNode(uint32_t nodeId) const { return nodeId == m_codaNodeId; }
  bool isCurrentNodeMenuNode();
  bool isPauseMenuOpen() const { return (m_flags & kEnginePauseMenuOpen) != 0; }
  // Pauses or resumes the story: flag 0x100, and with sound the sound manager.
  void setPaused(bool paused, bool withSound);
  // Pausing: setPaused with sound, then the pause menu's open request for the
  // next update. Resuming: only the close request; the update that closes the
  // menu resumes the story. Safe from any thread that may pause the story.
  void pauseGame(bool paused);
  // Deletes every cached menu world (resetting those not shown first).
  void releaseMenuCache();
  // Cached menu worlds by file-name id, the shown ones in order, and the
  // story-world range their copies occupy.
  std::map<uint32_t, std::unique_ptr<World>>& menuCache() { return m_menuCache; }
  std::map<uint32_t, std::string>& menuNames() { return m_menuNames; }
  std::vector<World*>& shownMenus() { return m_shownMenus; }
  // The menu names read from the registry, in order.
  const std::vector<std::string>& menuList() const { return m_menuList; }
  int32_t languagePage() const { return m_languagePage; }
  void setCurrentMenuName(std::string name) { m_currentMenuName = std::move(name); }
  uint64_t menuRangeStart() const { return m_menuRangeStart; }
  uint64_t menuRangeEnd() const { return m_menuRangeEnd; }
  void setMenuRange(uint64_t start, uint64_t end) {
    m_menuRangeStart = start;
    m_menuRangeEnd = end;
  }
  // --- Scene and menu files (scene_loading.cpp)
  // Appends the document's entities to the world; returns the first index.
  // textKey names the labels' text in the text document (empty: none).
  uint64_t loadSceneIntoWorld(World& world, const nlohmann::json& document, const std::string& textKey);
  // Loads every listed menu the cache does not hold yet.
  void loadMenuWorlds(const std::vector<std::string>& names);
  // The end screen that follows the node, when there is one.
  std::optional<CodaEntry> findCoda(uint32_t nodeId);

  // --- Menus over the story (menu_lifecycle.cpp)
  void showMenus(std::vector<uint32_t> menus);
  void showMenu(uint32_t menu);
  // Closes what the newest show put over the story.
  void closeMenus();
  void switchToMenu(uint32_t menu);
  void switchToMenus(const std::vector<uint32_t>& menus);
  void showLanguagePage(int32_t page);
  void nextLanguagePage();
  void previousLanguagePage();
  // After a setting or language changed: the open menu shown again.
  void refreshOpenMenu();
  bool isOnSettingsNode();
  bool hasSavedGame();

  // --- Pause, loading menu and overlay (pause_menu.cpp)
  void getPauseMenuFiles(std::vector<uint32_t>& files);
  void showLoadingMenu(bool show);

  // From the high-water count down to first: destroys every entity that is
  // allocated but not active.
  static void destroyInactiveEntities(World& world, uint64_t first);
  // Called by the update and by the start's sequence; the status ring.
  void postStatusEvent();
  void updateAudioRoute();
  // While the audio route is compensated: clips ahead of the route clock
  // slow down (clip_layers.cpp). Node readiness calls it as the overlay goes.
  void updateAudioRouteClipRates(float dt);

  // --- Story nodes ---
  // Makes the node's description the scene on screen (node_entry.cpp).
  void enterNode(NodeDesc& node);
  // Ends the running node: clears 0x1, stamps the frame for the next sweep.
  void deactivateNode();
  // Forgets the touches the scrubbing follows (also the script's clearScrubbingTouches).
  virtual void resetScrubbingState();
  uint64_t nodeSwitchFrame() const { return m_nodeSwitchFrame; }
  // The clip views are on: every story clip has started.
  bool clipViewsOn() const { return m_clipViewsOn; }
  NodeReadiness& nodeReadiness() { return m_readiness; }
  // One clip or still entity per description, sorted by layer.
  void makeClipEntities(const std::vector<ClipDesc>& clips);
  void makeClipEntity(const ClipDesc& desc, uint64_t entity);

  // ScriptEngineHooks
  void hideClips() override;
  void hideChoices() override { hideChoices(m_storyWorld, 0); }

  // --- Choice and label entities (story/choice_entities.cpp, story/label_entities.cpp)
  // For groups 0, 1, 2 in turn, builds the descriptions of that group; other
  // groups are ignored.
  void buildChoiceEntities(World& world, std::vector<TextChoiceDesc> descs);
  // One contiguous block for choices of one group: 4 layer roots, the owners,
  // then per style the choice strings followed by the glyph entities.
  void buildChoiceLayerEntities(World& world, std::vector<TextChoiceDesc> descs);
  // Deactivates the choice entities (and swipe roots) at and after first.
  void hideChoices(World& world, uint64_t first);
  // The labels of a node, in the story world: one entity each plus one per
  // glyph. Node entry calls it among its builders.
  virtual void buildLabelEntities(std::vector<LabelDesc> labels);
  // One glyph entity per laid-out glyph of the label's text, in the label font.
  void placeLabelGlyphs(uint64_t label, bm::Font* labelFont);
  // Turns the loading menu's bit-43 entity into the animated loading icon;
  // its index, or -1 when the active range has none.
  int64_t setupLoadingIcon();

  // --- Choice entries and queries (story/choice_entries.cpp)
  // The descriptions of the choice entities (mask bit 32) of [first, end).
  std::vector<TextChoiceDesc> collectChoiceEntries(const World& world, uint64_t first, uint64_t end) const;
  // The id of the selected area choice or picked choice; -1 when none.
  int32_t getSelectedArea();
  // The panning mechanic of the first active panning entity; null when none.
  PanningMechanic* findActivePanning();

  // --- Mechanics on the story world (mechanic_attachment.cpp, mechanic_setup.cpp)
  void attachScrubbing(const vesk::ScrubbingMechanicDesc& desc, const std::vector<ClipDesc>& clips);
  void attachDepthOfField(const vesk::DepthMechanicDesc& desc);
  void attachSeek(const vesk::SeekMechanicDesc& desc);
  void attachPanning(const PanningMechanicDesc& desc);
  void attachWiping(const WipingMechanicDesc& desc);
  // FLT_MAX when the layer has no scrubbing entity.
  float getLayerScrubbingProgress(int32_t layer) const;
  // 0 when the layer has no scrubbing mechanic.
  float getLayerScrubbingSpeed(int32_t layer) const;
  void hideWipeLayers();
  // Off: wiping entities freeze and wipe prompts hide; on: the reverse.
  void setWipeInteraction(bool enable);
  void setEntityStateWithHaptic(uint64_t entity, uint64_t stateBits, bool strong);
  void updateDepthMechanicSources();
  bool scrubOnHover() const { return m_scrubOnHover; }

  // --- Swipes, drag targets and interface hiding (story/swipe_entities.cpp,
  // story/drag_target_entities.cpp)
  // Builds (or refreshes, reusing the roots shown) the swipes' entities.
  void buildSwipeEntities(const std::vector<SwipeEntry>& entries);
  void hideSwipes();
  void hideGui();
  void hideDepthOfField();
  // The prompt icon of kind PromptIconKind (story/prompt_entities.cpp).
  void makePromptIcon(int32_t kind);
  // What the hint systems keep between frames.
  InteractionHintState& interactionHints() { return m_hints; }

  // A node label drawn a glyph at a time ("swipe_char" instances), and its
  // glyphs laid out afresh from its current text (story/label_entities.cpp).
  bool isGlyphLabel(uint64_t index) const;
  void relayGlyphLabel(uint64_t index);
  // Lays the entity's text out into geometry of its own, drawn whole with
  // the font's atlas (entity_transforms.cpp).
  void buildLabelGeometry(uint64_t entity, bm::Font* font, uint32_t fontId, float wrapFactor);

  // SaveGameStoryHooks
  std::string getLastFunction() override;
  // One of the nodes that are menus or set-up rather than story ("notStarted" among them).
  bool isMenuNode(uint32_t nodeId) override;
  uint64_t getEngineFlags() override { return m_flags; }
  void exportGameVars(const std::vector<std::string>& names, nlohmann::json& vars) override;
  void importGameVars(const nlohmann::json& vars) override;
  void restoreSceneNumber(int32_t scene) override;
  void requestGotoNode(std::string nodeFunction) override;

  // --- Overlays of the engine's own (coda.cpp, history_overlay.cpp)
  // Unlocks the achievements the story's variables earned.
  void syncAchievements();
  // Rebuilds the scrub-curve trace while 0x800 is set; the drag targets call it.
  void rebuildHistoryOverlay();
  OverlayState& overlayState() { return m_overlay; }

  // The clock the status event reads (microseconds); tests replace it.
  using MicrosecondClock = uint64_t (*)();
  void setStatusClock(MicrosecondClock clock) { m_statusClock = clock; }

 protected:
  // --- The update's steps, in the order of frame_update.cpp. Each belongs to
  // the system named after it; those whose system is not built yet do nothing.
  virtual bool processPendingRequests();
  // Leaving the story for the menus: whatever the story drew and every
  // mechanic it set up goes with it (the next node entry sweeps them away),
  // even when its node had not tidied up after itself, as a jump from the
  // pause menu leaves it. Pictures follow the jump's own rule (the settings
  // node keeps the clips under it); the menus' copies are not the story's.
  void leaveStory();
  virtual void setPauseMenu(bool open);
  virtual void updateNodeReadiness(float dt, bool jumped);
  // Fills the loading menu's texts while it is shown (loading_menu.cpp).
  void updateLoadingLabels(float progress, float waitedSeconds);
  virtual void updateMenuFade(float dt);
  virtual void updateChoiceInput();
  virtual void updateCoda(float dt);
  virtual void pollSaveLoad();
  virtual void applySavedSettings();
  virtual void stepSmoothedValues(float dt);
  virtual void updateTimelineClock(float dt);
  virtual void rebuildWorld();
  virtual void rebuildSwipesForTextLanguage();
  virtual void applySavedScene();
  virtual void notifyGameCenterMenuState(bool menusShown);
  // The systems, in their fixed order.
  virtual void updateMonitorLabel();
  virtual void updatePauseIcon(float dt);
  virtual void updateVideoLayers(float dt);
  virtual void stepLayerTimelines();
  virtual void updateScrubbing(float dt);
  // dt the engine's step; frameTime the whole frame time, which the wipes
  // measure the hand's speed over.
  virtual void updateWiping(float dt, float frameTime);
  virtual void updateSwipes(float dt);
  virtual void updatePanning(float dt);
  virtual void updatePrompts(float dt);
  virtual void updateDragTargets(float dt);
  virtual void updateTimeoutBar(float dt);
  virtual void updateChoices(float dt);
  virtual void updateSeekMechanics(float dt);
  virtual void updateDepthOfField(float dt);
  virtual void updateSubtitles(float dt);
  virtual void updateParticles(float dt);
  virtual void updateTexts(float dt);
  virtual void updateCursor(float dt);
  // The panning system's steps (panning_system.cpp): the camera into the
  // "panning_clips" view's extra buffer; the foreground's parallax and scrub.
  void publishPanningMatrix(const bm::Mat4& matrix);
  void applyPanningForeground(uint64_t panningEntity, const PanningMechanic& mechanic);
  // Entity transforms of the active range (run by the world rebuild too).
  virtual void updateTransforms();
  // The world rebuild's choice step for one range: collect the entries of the
  // choices shown in source [first, last), then rebuild target's choices
  // from them.
  void rebuildChoices(World& source, uint64_t first, uint64_t last, World& target, uint64_t targetFirst);
  // Hides target's choices and destroys its inactive entities from
  // targetFirst, then builds target's choice entities from entries.
  virtual void rebuildChoiceEntities(World& target, uint64_t targetFirst, std::vector<TextChoiceDesc> entries);
  // The text system's steps, in the order updateTexts runs them
  // (entity_update_texts.cpp).
  void updateEntityTextStep();
  void updateEntityAnimations(float dt);
  void applyAlignments();
  void updatePointerHover();
  void uploadDrawConstants();
  // Choice picking (choice_picking.cpp). Where the pointer is over the video:
  // the plain point for choices placed on the screen, and the point on the
  // panorama under a panning view.
  struct HoverPoint {
    bm::Vec2 unpanned;
    bm::Vec2 onPanorama;
    bool absent = false;
  };
  HoverPoint hoverPoint();
  // The same for a point of the window, as a tap's press or release gives it.
  HoverPoint hoverPointAt(float windowX, float windowY);
  // The index that stands for no choice under the pointer.
  static constexpr uint64_t kNoChoice = UINT64_MAX;
  // A press of this frame's input: where it was released, else (not yet
  // released) where it was pressed, and the frame on screen at the press.
  struct Tap {
    bm::Vec2 point;
    bool released = false;
    uint64_t seenFrame = kLatestFrame;
  };
  // How far the pointer is from a choice's screen rectangle, or FLT_MAX when
  // it is beyond the choice's reach (wider once the choice is hovered).
  float choiceHoverDistance(uint64_t index, const HoverPoint& point);
  // The plain choice within reach nearest the pointer, among those in view
  // in seenFrame.
  uint64_t nearestChoiceUnderPointer(const HoverPoint& point, uint64_t seenFrame);
  // The choice a polygon area selects when the pointer lies inside the
  // polygon whose points follow its owner entity, if in view in seenFrame.
  uint64_t polygonChoiceUnderPointer(uint64_t owner, uint64_t end, const HoverPoint& point, uint64_t seenFrame);
  // Marks picked the choices under the tap, for a tap whose move came in the
  // same frame as its press and release (a touch screen's tap, or any click
  // on a slow frame): the hover step runs after the choice input. The tap is
  // where its release (else its press) was made, which a later move of the
  // same frame does not change, and it reaches only choices the frame on
  // screen at its press showed. Without a tap, at the pointer.
  void pickChoicesUnderPointer(const Tap* tap);
  // The hover of the text system: the choice and the areas under the pointer
  // are picked, every other lets go, and each plain choice's hover amount
  // follows.
  void hoverChoicesUnderPointer(const HoverPoint& point);
  // The menu fade's helpers (choice_input.cpp): the labels' fade through the
  // "gui" view, and whether a shown menu came from that file.
  void setLabelFade(float value);
  bool isShownMenuLoadedFrom(const char* fileName);
  // The choice animation's steps (choice_animation.cpp): the layer-2 choice
  // views blended w of the way to the target-selected look; a keyframed
  // choice moved (false: its update ends for the frame); a region hint.
  void blendSelectionViews(float w);
  bool moveChoiceAlongKeyframes(uint64_t index);
  void animateRegionHint(uint64_t index, float dt, bool choiceMade);
  // Pauses or resumes every playing clip of the story world.
  virtual void setClipsPaused(bool paused);
  // Escape during play: the pause menu opens in the next frame.
  void handleEscape();
  // The menu-overlay idle: the main thread rests 16 ms.
  virtual void idleUnderOverlay();

  // --- Node builders, called by node entry in this order; each belongs to
  // the system named after it (node_builders.cpp).
  virtual void makePromptIcon(NodeDesc& node);
  virtual void attachWiping(NodeDesc& node);
  virtual void attachScrubbing(NodeDesc& node);
  virtual void attachPanning(NodeDesc& node);
  virtual void attachDepthOfField(NodeDesc& node);
  virtual void attachSeek(NodeDesc& node);
  virtual void placeScrubCursor(bool scrubOnHover);
  virtual void buildDragTargets(NodeDesc& node);
  virtual void buildChoiceEntities(std::vector<TextChoiceDesc> choices);
  virtual void buildChoiceSmoke(const NodeDesc& node);
  virtual void buildSwipeEntities(NodeDesc& node);
  virtual void buildTimeoutBar(int32_t timeout);
  // Loads a scene document into the story world (the scene files' code).
  virtual void loadSceneIntoWorld(const nlohmann::json& document, const std::string& sceneName);

  // Applies one restored setting's new value (saved_settings.cpp).
  void applySetting(const std::string& key, const std::string& value);
  // The overlay systems' helpers (coda.cpp, cursor.cpp).
  void startCoda();
  void stepCodaFade(float dt);
  void endCoda();
  void stepCredits(float dt);
  bool pointerGrabsSomething(std::optional<bm::Vec2> windowPointer);
  // Node readiness's error menu, once per run (loading_menu.cpp).
  void showReadinessErrorMenu(float progress);
  // The history overlay's parts (history_overlay.cpp).
  void attachEndEmitter(uint64_t entity, bm::Vec2 point, bm::Vec2 direction);
  void buildHistoryLabel(uint64_t label, const ScrubCurve& curve, int index, int slot, bm::Font* font, float scale,
                         bool rightToLeft);
  // The index of the subtitle entity that owns line; ~0 when it is gone.
  uint64_t findSubtitleLine(const EditableText* line) const;

  // --- The start's steps that belong to other systems.
  virtual void setupHistoryOverlay();
  virtual void preloadMenus();
  virtual void setMenuOverlay(bool on);

 private:
  // The start sequence (engine_start.cpp), one step each.
  void readStartOptions(const AppOptions& options);
  void startScriptLoad(const AppOptions& options);
  void loadTextDocument(const AppOptions& options);
  void loadEngineConfig();
  void resetEngineConfig();
  // The presentation settings the view list reads (overlay, choice layers).
  void fillViewListStyles(ViewListInputs& inputs);
  void setUpDesignSpace();
  void createDesignBuffers();
  void addDefaultChoiceLayers();
  void prepareRenderGraph();
  void requestSaveLoad(const AppOptions& options);
  void waitForStoryScript();
  void startSound();
  void preloadInterfaceTextures();
  // Queues what the first frame does without, and holds the story's views.
  void deferStartWork();
  // At the entry of the first story node: the rest of the start, now, and
  // every view drawn once under the node's loading overlay.
  void warmUpForFirstStoryNode();
  // The film's menu names from the resource registry, once.
  void readMenuList();
  // Loads the cached menus that the ids name and the cache still lacks.
  void loadMissingMenus(const std::vector<uint32_t>& ids);

  // Resizing and reset helpers.
  void refitWindowToVideo();
  void setUpDesignMatrices();
  void releaseDesignBuffers();
  // The world rebuild of shown menus: copies each into the story world.
  void copyShownMenusIntoStory();
  // Under menus over a story node: "blur_copy" on, the story views off.
  void setStoryViewsHeld(bool held);

  // --- Members.
  EngineConfig m_engineConfig;
  uint64_t m_flags = 0;  // EngineStateFlags
  int32_t m_mode = 0;    // 1: no back-buffer phase, close requests do not quit
  World m_storyWorld;
  int32_t m_sceneNumber = 0;
  std::set<int32_t> m_nodeSceneSet;
  // The entered node's own sound event, posted in its first ready frame
  // (node entry holds it when the node follows the main menu); empty when
  // none waits.
  std::string m_nodeSoundWhenReady;
  ParticleWorld m_particleWorld;
  bm::Vec2 m_videoSize;
  bm::Mat4 m_windowToVideo;
  bm::Mat4 m_orthographic;
  std::array<int32_t, 4> m_designViewport = {0, 0, 0, 0};
  bm::gfx::Buffer_t* m_orthographicBuffer = nullptr;   // "clip_ortho"
  bm::gfx::Buffer_t* m_perspectiveBuffer = nullptr;    // "choice_perspective"
  bm::gfx::Buffer_t* m_interfaceFadeBuffer = nullptr;  // owned
  bm::Mat4 m_perspective;
  bm::SaveGameState m_saveGame;
  bool m_audioRoute = false;
  float m_routeClock = 0.0f;
  float m_routeWindow = 0.0f;
  int64_t m_latestSubtitleStart = 0;
  uint64_t m_firstActiveEntity = 0;
  bm::SmoothedValue m_pauseIconOpacity;
  std::string m_scriptFolder;
  std::string m_leavesFolder;
  // Held apart so that the many files that include this header need not
  // compile the JSON library; never null.
  std::unique_ptr<nlohmann::json> m_textDocument;
  std::set<int32_t> m_trackedTouches;
  double m_time = 0.0;  // game time, seconds
  std::string m_currentMenuName;
  NodeConstants m_storyConstants;
  RenderGraph m_renderGraph;  // views, target cache, constant rings
  StartWork m_startWork;
  std::string m_specialEffectName;
  std::string m_pendingNodeName;
  // Menu bookkeeping: cached menu worlds by file-name id, their file names,
  // the shown menus in order and the story-world range their copies occupy.
  std::map<uint32_t, std::unique_ptr<World>> m_menuCache;
  std::map<uint32_t, std::string> m_menuNames;
  std::vector<World*> m_shownMenus;
  // Where each shown menu's copy starts in the story world, in the same order.
  std::vector<uint64_t> m_shownMenuStarts;
  uint64_t m_menuRangeStart = 0;
  uint64_t m_menuRangeEnd = 0;
  std::vector<std::string> m_menuList;
  NodeConstants m_savedStoryConstants;
  int32_t m_languagePage = 0;
  std::atomic<uint8_t> m_pauseOpenRequest{0};
  std::atomic<uint8_t> m_pauseCloseRequest{0};
  std::string m_settingsNodeName = "node_88f390_b5f42b_ae2947";
  uint32_t m_codaNodeId;
  std::vector<uint32_t> m_menuNodeIds;
  uint32_t m_optionWord = 0;
  std::vector<bm::ResourceRef<bm::gfx::Texture_t*>> m_interfaceTextures;

  // The node's request to put the cursor on the scrub handle.
  bool m_scrubOnHover = false;

  // Frames a wipe prompt without its prompt has rested on frame 0; shared by
  // every animated texture.
  uint32_t m_wipePromptFrameCounter = 0;

  // Node entry: the frame the previous node ended on.
  uint64_t m_nodeSwitchFrame = 0;
  uint64_t m_nodeSwitchMs = 0;
  bool m_clipViewsOn = false;
  bool m_storyViewsHeld = false;  // menus over a story node hold its views
  NodeReadiness m_readiness;

  // Input phase: the last touch, the pause corner's previous phase and the
  // parallax pointer (window fractions).
  TouchEvent m_lastTouch;
  // This frame's presses, in order: each released one, then one still held
  // (window pixels). Each is a click of its own.
  std::vector<Tap> m_taps;
  // The frame on screen at the latest press, for its release to come.
  uint64_t m_pressSeenFrame = kLatestFrame;
  // Menu fade clocks, seconds.
  float m_menuFadeInClock = 0.0f;
  float m_menuFadeOutClock = 0.0f;
  int32_t m_pauseCornerPhase = kTouchUp;
  bm::Vec2 m_parallaxPointer;

  FrameTimeStatus m_frameStatus;
  MicrosecondClock m_statusClock;
  // Stands still with the story: setPaused holds and releases it.
  GestureClock m_gestureClock;
  InteractionHintState m_hints;
  OverlayState m_overlay;
};

}  // namespace fv
