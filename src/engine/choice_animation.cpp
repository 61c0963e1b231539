// The choice animation: each choice's fade-in / shown / fade-out states, the
// clicked choice's blend into the target-selected look of the layer-2 choice
// views, keyframe motion, hover scale, the region hint of area choices, and
// the draw constants of choice strings and choice characters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/choice_animation.h"
#include "engine/choice_sighting.h"

#include "engine/frame_weave.h"
#include "engine/view_parameters.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/localization_manager.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "framework/clip_resource.h"
#include "media/video_player.h"
#include "scripting/lua_manager.h"
#include "story/choice_flags.h"

namespace fv {

namespace {

using namespace vesk;

// The layer whose choice views show the clicked choice's transition.
constexpr int32_t kSelectionLayer = 2;
// Keyframe timelines: "Choice Keyframes" property = choice id + 3, global owner.
constexpr int32_t kKeyframePropertyOffset = 3;
constexpr int32_t kGlobalTimelineOwner = -1;
// Per frame a keyframed choice keeps this much of its old position.
constexpr float kKeyframeFollow = 0.8f;
// Choice texts and characters: the SDF edge and smoothing of their glyphs.
constexpr float kGlyphEdge = 0.61f;
constexpr float kGlyphSmoothing = 0.8f;
// Right-to-left text language: its characters hold still.
constexpr bm::LanguageId kStillCharactersLanguage = 5;

// advanceChoiceState stores these numbers in Choice::m_state and moves them forward by at most one
// step a call. updateMenuFade writes a plain 1 there to restart a fade-in, so the values must keep
// their order.
enum ChoiceState : int32_t { kWaiting = 0, kFadingIn = 1, kShown = 2, kFadingOut = 3, kGone = 4 };

constexpr const char* kBlurOffsetViews[] = {
    "choice_downsample_blur",           "downsample_blur_half_vertical",   "downsample_blur_quarter_horizontal",
    "downsample_blur_quarter_vertical", "downsample_blur_eighth_horizontal", "downsample_blur_eighth_vertical"};

// The slot counts floats, not bytes: slot 17 needs a block of at least 72 bytes. In a shorter
// block nothing is written and the view keeps what it had.
void setParameterFloat(View& view, size_t slot, float value) {
  if (view.parameterBlock.size() < (slot + 1) * sizeof(float)) return;
  std::memcpy(view.parameterBlock.data() + slot * sizeof(float), &value, sizeof(float));
}

float lerp(float a, float b, float w) { return (1.0f - w) * a + w * b; }

// A fraction through [start, end]; a range of no length is already over.
float fractionThrough(float t, float start, float end) { return end != start ? (t - start) / (end - start) : 1.0f; }

// The layer-0 clip's duration once it is ready; negative otherwise.
float layerZeroClipDuration(const World& world) {
  // The first clip entity found on layer 0 decides the result. If it is not ready the answer is -1
  // at once, and no later clip is tried.
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpClip) == 0 || world.layers[index] != 0) continue;
    if (index == 0 || !world.clips[index] || !world.clips[index]->hasFlags(bm::kResourceReady)) return -1.0f;
    Clip_t* clip = world.clips[index].payload();
    if (clip == nullptr || clip->player == nullptr) return -1.0f;
    return clip->player->getDuration();
  }
  return -1.0f;
}

// First recorded corner positions of keyframed area choices, per owner.
struct PolygonMemory {
  std::string node;
  // Keyed by the owner's entity index, with the corners in the order polygonPointsAfter lists
  // them. The indices mean something only within one node, so updateChoices empties the map when
  // the node changes.
  std::map<uint64_t, std::vector<bm::Vec2>> points;
};

PolygonMemory& polygonMemory() {
  // One record for the whole process, made at the first call. It has to outlive the frame, since
  // the corners are put back from it when a node builds its choices again.
  static PolygonMemory memory;
  return memory;
}

// The point entities after an area owner: up to and including the first
// that ends the polygon.
std::vector<uint64_t> polygonPointsAfter(const World& world, uint64_t owner) {
  std::vector<uint64_t> points;
  // Relies on the points being stored directly behind their owner. Without an end mark the walk
  // takes in everything up to the high-water index.
  for (uint64_t index = owner + 1; index < world.highWater(); ++index) {
    points.push_back(index);
    if ((world.masks[index] & kCmpPolygonEnd) != 0) break;
  }
  return points;
}

}  // namespace

// The alpha comes from the state held on entry and the state changes after it, so a change shows
// one call later. With a fade-in from 1 to 2, a waiting choice at t = 1.5 still returns 0; the
// next call at t = 1.6 returns 0.6.
float advanceChoiceState(vesk::Choice& choice, float t, float clipDuration) {
  float alpha = 0.0f;
  switch (choice.m_state) {
    case kWaiting:
      alpha = 0.0f;
      if (t > choice.m_fadeInStart) choice.m_state = kFadingIn;
      break;
    case kFadingIn:
      alpha = fractionThrough(t, choice.m_fadeInStart, choice.m_fadeInEnd);
      if (t > choice.m_fadeInEnd) choice.m_state = kShown;
      break;
    case kShown:
      alpha = 1.0f;
      // Runs once the clip length is known: with a 60 s clip and a start of -2, the fade-out
      // becomes 58 to 60. Writing the end keeps the start from being shifted again in the next
      // frame.
      if (choice.m_fadeOutEnd == 0.0f && clipDuration >= 0.0f) {
        choice.m_fadeOutEnd = clipDuration;
        if (choice.m_fadeOutStart < 0.0f) choice.m_fadeOutStart += clipDuration;
      }
      // Without the armed flag a choice stays shown however late it is. A start that is still
      // negative has not been resolved against the clip yet and must not count as passed.
      if ((choice.m_flags & kChoiceFadeOutArmed) != 0 && choice.m_fadeOutStart >= 0.0f && t > choice.m_fadeOutStart)
        choice.m_state = kFadingOut;
      break;
    case kFadingOut:
      alpha = 1.0f - fractionThrough(t, choice.m_fadeOutStart, choice.m_fadeOutEnd);
      if (t > choice.m_fadeOutEnd) choice.m_state = kGone;
      break;
    default:
      alpha = 0.0f;
      break;
  }
  // A frame can step past the end of a fade: at t = 2.3 a fade-in from 1 to 2 gives 1.3, which is
  // cut to 1 here.
  return std::clamp(alpha, 0.0f, 1.0f);
}

// Mixes from the layer's configured style at each call, not from the last mixed values, so w alone
// decides the look and calling it again with the same w changes nothing.
void FrameWeave::blendSelectionViews(float w) {
  const bool easyReading = isEasyReadingEnabled();
  const ChoiceLayerStyle& from = m_engineConfig.getChoiceLayerStyle(kSelectionLayer, easyReading);
  const ChoiceLayerStyle& to = m_engineConfig.targetSelectedLayer;
  // Either kind of view may be missing from the graph; the ones that are found are still updated.
  // The slot numbers have to match the layout of each view's parameter block.
  if (View* combine = m_renderGraph.findView(bm::hashId("choice_combine_upsample"), kSelectionLayer)) {
    setParameterFloat(*combine, kCombineBlurrinessFloat, lerp(from.blurriness, to.blurriness, w));
    setParameterFloat(*combine, 17, lerp(from.alpha, to.alpha, w));
    setParameterFloat(*combine, 20, lerp(from.overlayIntensity.x, to.overlayIntensity.x, w));
    setParameterFloat(*combine, 21, lerp(from.overlayIntensity.y, to.overlayIntensity.y, w));
    setParameterFloat(*combine, 22, lerp(from.overlayIntensity.z, to.overlayIntensity.z, w));
    setParameterFloat(*combine, 23, lerp(from.overlayIntensity.w, to.overlayIntensity.w, w));
  }
  for (const char* name : kBlurOffsetViews) {
    View* view = m_renderGraph.findView(bm::hashId(name), kSelectionLayer);
    if (view == nullptr) continue;
    setParameterFloat(*view, 16, lerp(from.blurSampleOffsets.x, to.blurSampleOffsets.x, w));
    setParameterFloat(*view, 17, lerp(from.blurSampleOffsets.y, to.blurSampleOffsets.y, w));
  }
}

// Returns false when the choice's update ends for this frame.
bool FrameWeave::moveChoiceAlongKeyframes(uint64_t index) {
  World& world = m_storyWorld;
  vesk::Choice& choice = *world.choices[index];
  auto* timelines = bm::instanceOf<TimelineManager>();
  if (timelines == nullptr) return true;
  const int64_t property = int64_t {world.ids[index]} + kKeyframePropertyOffset;
  // For a polygon owner the keyframes move the corner entities behind it; for other choices they
  // move the choice's own position and rotation.
  const bool polygonOwner = (world.masks[index] & kCmpSpanOwner) != 0;

  // The first pass sets the base that later motion is measured from and moves nothing along the
  // timeline. The flag is set once control points exist, so an empty timeline is asked again in
  // the next frame.
  if ((choice.m_flags & kChoiceKeyframesLoaded) == 0) {
    const std::vector<AnimFloats> points = timelines->getControlPointValues(property, kGlobalTimelineOwner);
    if (points.empty()) return true;
    // Keyframe x and y are fractions of the video size: 0.5 on a 1920 wide video becomes 960. The
    // other four values are used as they are.
    choice.m_prevKeyframe = {points[0][0] * m_videoSize.x, points[0][1] * m_videoSize.y, points[0][2],
                             points[0][3], points[0][4], points[0][5]};
    choice.m_flags |= kChoiceKeyframesLoaded;
    if (!polygonOwner) return true;
    PolygonMemory& memory = polygonMemory();
    const auto remembered = memory.points.find(index);
    const std::vector<uint64_t> corners = polygonPointsAfter(world, index);
    // First load of this owner in the node: its corners are still where the node put them, so they
    // are recorded before any motion.
    if (remembered == memory.points.end()) {
      std::vector<bm::Vec2>& recorded = memory.points[index];
      for (const uint64_t corner : corners) recorded.push_back({world.positions[corner].x, world.positions[corner].y});
      return true;
    }
    // The node rebuilt its choices: the corners start again where they began.
    for (size_t i = 0; i < corners.size() && i < remembered->second.size(); ++i) {
      world.positions[corners[i]].x = remembered->second[i].x;
      world.positions[corners[i]].y = remembered->second[i].y;
    }
    return false;
  }

  const AnimFloats* current = timelines->getCurrentValues(property, kGlobalTimelineOwner);
  if (current == nullptr) return true;
  AnimFloats values = *current;
  values[0] *= m_videoSize.x;
  values[1] *= m_videoSize.y;
  if (polygonOwner) {
    // Corners move by the change since the last frame, which keeps the polygon's shape: if the
    // keyframe x goes from 960 to 970, each corner moves 10 to the right.
    const float dx = values[0] - choice.m_prevKeyframe.m_xpos;
    const float dy = values[1] - choice.m_prevKeyframe.m_ypos;
    for (const uint64_t corner : polygonPointsAfter(world, index)) {
      world.positions[corner].x += dx;
      world.positions[corner].y += dy;
    }
    // Must follow the move. With an old base the same step would be added again in the next frame.
    choice.m_prevKeyframe = {values[0], values[1], values[2], values[3], values[4], values[5]};
    return true;
  }
  bm::Vec3& position = world.positions[index];
  // Eases towards the keyframe by a fifth of the remaining distance a call: from 100 with a target
  // of 200, x becomes 120, then 136. The rotation below is taken over at once, without easing.
  position.x = kKeyframeFollow * position.x + (1.0f - kKeyframeFollow) * values[0];
  position.y = kKeyframeFollow * position.y + (1.0f - kKeyframeFollow) * values[1];
  position.z = kKeyframeFollow * position.z + (1.0f - kKeyframeFollow) * values[2];
  world.rotations[index] = bm::quatFromEuler(values[5], values[4], values[3]);
  return true;
}

void FrameWeave::animateRegionHint(uint64_t index, float dt, bool choiceMade) {
  World& world = m_storyWorld;
  const uint64_t parent = world.parents[index];
  // The range test comes first because the parent index is used to read the arrays in the tests
  // after it.
  if (parent >= world.highWater() || (world.masks[parent] & kCmpChoiceOwner) == 0 || !world.choices[parent]) return;
  const std::vector<bm::Vec2> points = world.collectPolygonPoints(parent + 1);
  if (!points.empty()) {
    bm::Vec2 centre;
    // The hint sits at the mean of the corners: (0,0), (4,0), (4,2) and (0,2) give (2,1). An area
    // without points leaves the hint where it was.
    for (const bm::Vec2& point : points) {
      centre.x += point.x;
      centre.y += point.y;
    }
    centre.x /= static_cast<float>(points.size());
    centre.y /= static_cast<float>(points.size());
    // The corners lie on the panorama while the hint is placed on the screen, so a panning view
    // has to convert the centre.
    if (PanningMechanic* panning = findActivePanning()) centre = panning->videoToScreen(centre, m_videoSize);
    world.positions[index].x = centre.x;
    world.positions[index].y = centre.y;
  }
  const NodeConstants& region = world.nodeConstants;
  std::array<float, 32>& v = world.drawCallData[index].values;
  v[16] = m_videoSize.x != 0.0f ? m_videoSize.y / m_videoSize.x : 0.0f;
  // The draw values themselves serve as the hint's clock: this slot, 19 and 21 carry over from
  // frame to frame, so clearing the block would restart the animation.
  v[17] += dt;
  v[18] = region.m_pulseRate;
  v[20] = m_videoSize.x != 0.0f ? 2.0f * world.scales[index].x / m_videoSize.x : 0.0f;
  v[22] = region.m_selectDuration;
  v[23] = region.m_selectAlpha;
  v[24] = region.m_pulseDelay;
  v[25] = region.m_pulseSpacing;
  if (choiceMade) {
    // The chosen area's hint runs its selection clock up to m_selectDuration, which must not be
    // negative for the clamp to be valid. The other hints lose 2 a second, so they go from 1 to 0
    // in half a second.
    if ((world.choices[parent]->m_flags & kChoiceActivated) != 0) {
      v[21] = std::clamp(v[21] + dt, 0.0f, region.m_selectDuration);
    } else {
      v[19] -= 2.0f * dt;
    }
  } else {
    // Reset in each frame before a choice is made, so that both runs above start from known
    // values.
    v[19] = 1.0f;
    v[21] = 0.0f;
  }
}

// Works in passes whose order matters: the first settles each choice's m_fadeInOutAmount, and the
// passes over strings and characters then read it. Swapped, the texts would be drawn with the last
// frame's fade.
void FrameWeave::updateChoices(float dt) {
  World& world = m_storyWorld;
  const uint64_t end = world.highWater();
  const LuaManager* scripts = bm::instanceOf<LuaManager>();
  // Without a script manager no choice counts as made, and the choices follow their own timed
  // fades.
  const bool choiceMade = scripts != nullptr && scripts->getSelectedChoice() != -1;
  const bool easyReading = isEasyReadingEnabled();

  PolygonMemory& memory = polygonMemory();
  const std::string node = getLastFunction();
  if (node != memory.node) {
    memory.node = node;
    memory.points.clear();
  }
  const float clipDuration = layerZeroClipDuration(world);
  // The frame this update builds: what it draws of each choice is what a
  // click made while it is on screen is judged by.
  const uint64_t frame = bm::getFrameNumber();

  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.states[index] & kEntityFrozen) != 0) continue;
    const uint64_t mask = world.masks[index];
    if (world.ownsChoice(index)) {
      vesk::Choice& choice = *world.choices[index];
      world.times[index] += dt;
      const float t = world.times[index];
      // Read before the fade below can change the choice's state, and used after it when the drawn
      // amount is noted.
      const bool wholeAtOnce = comesInWhole(choice);
      // updateChoiceInput sets the clock to 0 at the click, so t is now the time since then. After
      // 0.25 s the choice is at 0.75 and the views are a quarter of the way to the selected look;
      // both finish after one second.
      if ((choice.m_flags & kChoiceActivated) != 0) {
        const float w = std::clamp(t, 0.0f, 1.0f);
        choice.m_fadeInOutAmount = 1.0f - w;
        blendSelectionViews(w);
      } else if (choiceMade) {
        // The choices not taken fade from wherever they stood, so one that was still coming in
        // does not jump: from 0.3 it is gone in 0.3 s.
        choice.m_fadeInOutAmount = std::max(choice.m_fadeInOutAmount - dt, 0.0f);
      } else {
        choice.m_fadeInOutAmount = advanceChoiceState(choice, t, clipDuration);
      }
      // Comes after the amount is settled and before the keyframe step, which can end this
      // entity's turn early.
      noteChoiceDrawn(choice, wholeAtOnce ? 1.0f : choice.m_fadeInOutAmount, frame);
      if ((choice.m_flags & kChoiceFollowsKeyframes) != 0 && !moveChoiceAlongKeyframes(index)) continue;
    } else if ((mask & kCmpHoverScaled) != 0) {
      const vesk::Choice* choice = World::getChoice(world, index);
      const ChoiceLayerStyle& style = m_engineConfig.getChoiceLayerStyle(static_cast<int32_t>(world.layers[index]), easyReading);
      // An entity without a choice counts as not hovered and gets the plain scale.
      const float h = choice != nullptr ? choice->m_tightenAmount : 0.0f;
      const float scale = lerp(style.scale, style.hoveredScale, h);
      world.scales[index] = {scale, scale, 1.0f};
    }
    // Tested apart from the branches above and after them, because the hint reads the scale that
    // the hover branch may just have set.
    if ((mask & kCmpGuiOverlay) != 0) animateRegionHint(index, dt, choiceMade);
  }

  // Choice strings.
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpChoiceString) == 0) continue;
    const vesk::Choice* choice = World::getChoice(world, index);
    if (choice == nullptr) continue;
    // The selection layer shows the text of the clicked choice alone. The characters below follow
    // the same rule.
    const bool hiddenOnSelectionLayer =
        world.layers[index] == kSelectionLayer && (choice->m_flags & kChoiceActivated) == 0;
    std::array<float, 32>& v = world.drawCallData[index].values;
    v[16] = v[17] = v[18] = 1.0f;
    v[19] = hiddenOnSelectionLayer ? 0.0f : choice->m_fadeInOutAmount;
    v[20] = kGlyphEdge;
    v[21] = kGlyphSmoothing;
  }

  // Choice characters.
  bm::LanguageId textLanguage = bm::kDefaultLanguage;
  if (const auto* localization = bm::instanceOf<bm::LocalizationManagerImplementation>())
    textLanguage = localization->getTextLanguage();
  const ChoiceTextParams& params = m_engineConfig.choices;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpChoiceChar) == 0 || (world.states[index] & kEntityFrozen) != 0) continue;
    world.times[index] += dt;
    const float t = world.times[index];
    const uint64_t parent = world.parents[index];
    // The character's grandparent, whose clock times the reveal further down.
    const uint64_t owner = parent < end ? world.parents[parent] : 0;
    const vesk::Choice* choice = World::getChoice(world, index);
    if (choice == nullptr) continue;
    const int32_t layer = static_cast<int32_t>(world.layers[index]);
    const ChoiceLayerStyle& style = m_engineConfig.getChoiceLayerStyle(layer, easyReading);
    const float h = choice->m_tightenAmount;

    bm::Vec3 position = style.offset;
    if (textLanguage != kStillCharactersLanguage) {
      // The position is rebuilt from the style's offset in each frame, so the sway does not add
      // up. The axes swing at different rates, x taking about 12.6 s a turn, and a hover amount
      // near 1 brings the character to rest.
      position.x += std::sin(0.5f * t) * style.wobbliness.x * (1.0f - h);
      position.y += std::sin(0.7f * t) * style.wobbliness.y * (1.0f - h);
      position.z += std::sin(1.3f * t) * style.wobbliness.z * (1.0f - h);
    }
    world.positions[index] = position;

    const float alpha = choice->m_fadeInOutAmount;
    const float threshold = world.choiceChars[index].fadeDurationMult;
    // Each character comes in during the last part of the choice's fade. With a threshold of 0.25
    // it is invisible up to 0.75, and at 0.9 it has (0.9 - 0.75) / 0.25 = 0.6. A threshold of 0
    // makes it appear at full alpha and avoids dividing by zero.
    const float a = threshold > 0.0f ? std::clamp((alpha - (1.0f - threshold)) / threshold, 0.0f, 1.0f)
                                     : (alpha >= 1.0f ? 1.0f : 0.0f);
    const float alphaFactor = easyReading ? 1.0f : world.choiceChars[index].alpha;
    const float blurFactor = easyReading ? 0.0f : world.choiceChars[index].blurriness;
    const bool hiddenOnSelectionLayer = layer == kSelectionLayer && (choice->m_flags & kChoiceActivated) == 0;

    std::array<float, 32>& v = world.drawCallData[index].values;
    v[24] = hiddenOnSelectionLayer ? 0.0f : a * alphaFactor;
    // A character sharpens as it comes in: at a = 0 it has the style's full blur, at a = 1 just
    // its own share. With a = 0.5 and a share of 0.2 the factor is 0.1 + 0.5 = 0.6.
    v[25] = (blurFactor * a + (1.0f - a)) * style.charBluriness;
    v[26] = kGlyphEdge;
    v[27] = kGlyphSmoothing;
    const CmpAABB& box = parent < end ? world.localBounds[parent] : world.localBounds[index];
    const float width = box.max.x - box.min.x;
    const float height = box.max.y - box.min.y;
    const CmpAABB& glyph = world.localBounds[index];
    // The glyph's place as fractions of its parent's box: in a box from 0 to 200, a glyph from 50
    // to 70 gets a left edge of 0.25 and, in slot 30, a width of 0.1. A box without extent gives
    // 0.
    v[28] = width != 0.0f ? (glyph.min.x - box.min.x) / width : 0.0f;
    v[29] = height != 0.0f ? (glyph.min.y - box.min.y) / height : 0.0f;
    v[30] = (width != 0.0f ? (glyph.max.x - box.min.x) / width : 0.0f) - v[28];

    float reveal = 0.0f;
    const bool revealLayer = layer == 1 || (layer == 3 && easyReading);
    if ((choice->m_flags & kChoiceRevealMask) != 0 && revealLayer && owner < end) {
      if (choice->m_state == kShown) {
        // Runs from the end of the fade-in to the start of the fade-out: between 2 and 6, t = 3
        // gives 0.25. While the fade-out start is still negative the fraction is negative too, and
        // the clamp holds the reveal at 0.
        reveal = std::clamp(fractionThrough(world.times[owner], choice->m_fadeInEnd, choice->m_fadeOutStart), 0.0f, 1.0f);
      } else if (choice->m_state == kFadingOut) {
        // Stays complete during the fade-out, so the mask does not jump back while the text
        // disappears.
        reveal = 1.0f;
      }
    }
    v[31] = lerp(params.maskMinPosition, params.maskMaxPosition, reveal);
  }

  // The selection layer's views are switched on while a choice is made and off otherwise, so the
  // blended style is seen just during that transition.
  m_renderGraph.setChoiceViewsEnabled(choiceMade, kSelectionLayer);
}

}  // namespace fv
