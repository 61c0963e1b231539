#pragma once
// The engine's frame as an ordered list of views. The list is assembled from
// what the current world needs, each view is filled from the "views" object
// of the render configuration, and the render phase runs the enabled views
// in order. Later views sample the targets earlier views wrote; the texture
// cache gives a written target a second texture so a view can read it while
// a later one writes it again. The result lands in the frame target, which
// the back-buffer phase draws into the window with bars. Main thread only.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/view.h"
#include "gfx/context.h"
#include "gfx/dynamic_buffer.h"

namespace fv {

class FrameWeave;
class World;

// What the view list takes from a choice layer's style.
struct ChoiceLayerViewStyle {
  float blurriness = 0.0f;
  float alpha = 1.0f;
  std::array<float, 2> blurSampleOffsets = {1.0f, 1.0f};
  std::array<float, 4> overlayIntensity = {1.0f, 1.0f, 1.0f, 1.0f};
};

// The engine state the view list depends on besides the world's contents.
struct ViewListInputs {
  uint64_t flags = 0;              // EngineStateFlags
  bool currentNodeIsMenu = false;  // the running node is a menu node
  bool storyHeldUnderMenus = false;  // menus are shown over a held story node
  std::string specialEffectName;   // set by the story script; empty: none
  bool easierReading = false;
  // The presentation settings' "overlay" block.
  std::array<float, 4> overlayBoost = {};
  std::array<float, 4> overlayAverageColour = {};
  float blackBoostMult = 0.0f;
  float overlayIntensity = 0.0f;
  // Per choice layer 0..3, from the easy-reading table while easier reading is on.
  std::array<ChoiceLayerViewStyle, 4> choiceLayers;
};

// Name ids of the composite view for the easier-reading switch.
uint32_t compositeViewId(bool easierReading);
std::string_view compositeViewName(bool easierReading);

// Named view matrices: one map for the process, from hashId(name) to a
// constant buffer. Registering replaces; releasing destroys every buffer
// through the render device and empties the map.
void registerViewMatrix(std::string_view name, bm::gfx::Buffer_t* buffer);
void releaseViewMatrices();
// The registered buffer, or null (the id is then entered with a null buffer).
bm::gfx::Buffer_t* lookUpViewMatrix(uint32_t nameId);

class RenderGraph {
 public:
  RenderGraph() = default;
  ~RenderGraph() = default;
  RenderGraph(const RenderGraph&) = delete;
  RenderGraph& operator=(const RenderGraph&) = delete;

  // --- life

  // The two constant rings of the render functions, initialised and flushed once.
  void initConstantRings();
  void releaseConstantRings();
  // The frame target ("frame_weave") and the "clampLinear" and "clampPoint"
  // samplers of the render configuration.
  void lookUpFrameTarget();

  // --- building

  // Assembles the view templates for the world and rebuilds the views.
  void buildViewList(const World& world, const ViewListInputs& inputs);
  // Releases the views and their textures, then reads one view per template
  // found among the configuration's views. An empty list only releases.
  void rebuildViews(std::vector<ViewTemplate> templates);
  // Builds one view from a "views" object and appends it. An unregistered
  // render function leaves that view disabled.
  void readView(const nlohmann::json& object, const ViewTemplate& viewTemplate);
  // The write or read texture of a render target (see the cache below).
  bm::gfx::Texture_t* getRenderTargetTexture(bm::gfx::Context* device, uint32_t targetId,
                                             bool write);

  // --- finding and changing views

  // The first view with that name id and, unless layer < 0, that layer.
  View* findView(uint32_t nameId, int32_t layer);
  View* setViewEnabled(uint32_t nameId, int32_t layer, bool on);
  View* setViewSkipped(uint32_t nameId, int32_t layer, bool on);
  // Copies the view's parameter-block size of bytes from source.
  View* setViewUniforms(uint32_t nameId, int32_t layer, const void* source);
  void setChoiceViewsEnabled(bool on, int32_t layer);
  // Float 10 of the composite view's parameter block.
  void setCompositeOverlayIntensity(float value);
  // The interface tint (view_parameters.h): fade in its colour floats and,
  // when given, furtherFade in its last, which is otherwise left as it is.
  // Floats the "gui" view's block does not hold are left out; without the
  // view nothing changes.
  void setInterfaceTint(float fade, std::optional<float> furtherFade = std::nullopt);
  // The picture fade (view_parameters.h): the story's picture at the given
  // brightness, 0 black to 1 unchanged. Without the view nothing changes.
  void setPictureFade(float brightness);

  // --- frame phases

  // Runs the enabled, not skipped views in order, less those the engine's
  // start holds and those that change no pixel of the picture
  // (pass_readers.h, pass_areas.h); then, unless the average colour is held
  // (the engine is paused), owes the frame's average colour, which the first
  // reader after it gets read from the frame target's mips
  // (averageColour()); flushes the rings. A view the start warms up that the rules leave out of
  // the frame only because a menu overlay hides the story (skipped) is drawn
  // all the same, unseen, with every entity of the world, unless it draws the
  // frame target or the back buffer (what the overlay frames show): the
  // pipelines and targets the story's first frame needs are then made under
  // the overlay, not in that frame.
  void render(FrameWeave& engine, bool holdAverageColour, float videoWidth, float videoHeight);

  // Inside the application's back-buffer pass: binds "blit_video" and, when
  // the engine takes part in the render phase, draws the frame target.
  void renderToBackbuffer(float windowWidth, float windowHeight, float videoWidth,
                          float videoHeight, bool renderPhase);
  void drawFrameTarget(float windowWidth, float windowHeight, float videoWidth,
                       float videoHeight);

  // --- the reference frame

  // On: every switched-on pass is drawn in full and the average colour is
  // read back every frame that does not hold it, as if no pass could be
  // told to change nothing. This is the reference the frame benchmark
  // (bench/bench_frame_passes.cpp) and the pixel-identity test compare the
  // frame with; the picture is the same either way. Off by default.
  void setDrawEveryPass(bool on) { m_drawEveryPass = on; }
  bool drawsEveryPass() const { return m_drawEveryPass; }

  // --- state read by the render functions and the engine

  std::vector<View>& views() { return m_views; }
  const std::vector<View>& views() const { return m_views; }
  const std::vector<ViewTemplate>& viewTemplates() const { return m_templates; }
  bm::gfx::DynamicBuffer& constantRing(int index) { return m_constantRings[index]; }
  bm::gfx::Texture_t* frameTarget() const { return m_frameTarget; }
  bm::gfx::Sampler_t* clampLinearSampler() const { return m_clampLinear; }
  bm::gfx::Sampler_t* clampPointSampler() const { return m_clampPoint; }
  // The average colour of the last frame that did not hold it: read back
  // here, once, when that frame still lies in the frame target (only the
  // render phase draws there, and a frame that holds the colour reads what
  // is owed before it draws). Main thread, with the device current.
  const std::array<float, 4>& averageColour();
  const std::array<float, 3>& averageColourRgb();
  // Set by the scrub-interface pass: whether the scrub-curve target holds a
  // stroke (true until it is first cleared).
  bool scrubCurvesHoldStrokes() const { return m_scrubCurvesHoldStrokes; }
  void setScrubCurvesHoldStrokes(bool held) { m_scrubCurvesHoldStrokes = held; }
  // False while the history overlay's target ends this frame clear: its
  // blend over the interface is then not drawn.
  bool historyOverlayShown() const { return m_historyOverlayShown; }
  // Textures the cache made (beyond the registered targets).
  const std::vector<bm::gfx::Texture_t*>& createdTextures() const { return m_createdTextures; }

 private:
  struct CachedTarget {
    bm::gfx::Texture_t* read = nullptr;
    uint32_t readDescHash = 0;
    bm::gfx::Texture_t* write = nullptr;
    uint32_t writeDescHash = 0;
    bool written = false;
  };

  void releaseViews();
  // Reads the owed average colour from the frame target's smallest mip.
  void readOwedAverageColour();
  // This frame's scissor of a pass that adds only where its slot 0 holds
  // something, from the area the pass that cleared and drew that texture
  // this frame covered (areas: by target, of the clearing world passes drawn
  // so far; none where unknown).
  void limitToChangedArea(View& view,
                          const std::map<const bm::gfx::Texture_t*, std::optional<bm::gfx::ScissorRect>>& areas);

  std::vector<View> m_views;
  std::vector<ViewTemplate> m_templates;
  std::map<uint32_t, CachedTarget> m_targetCache;
  std::vector<bm::gfx::Texture_t*> m_createdTextures;
  bm::gfx::DynamicBuffer m_constantRings[2];
  bm::gfx::Texture_t* m_frameTarget = nullptr;
  bm::gfx::Sampler_t* m_clampLinear = nullptr;
  bm::gfx::Sampler_t* m_clampPoint = nullptr;
  std::array<float, 4> m_averageColour = {};
  std::array<float, 3> m_averageColourRgb = {};
  bool m_averageColourOwed = false;
  uint32_t m_owedMipLevel = 0;
  bool m_drawEveryPass = false;
  bool m_scrubCurvesHoldStrokes = true;
  bool m_historyOverlayShown = true;
};

}  // namespace fv
