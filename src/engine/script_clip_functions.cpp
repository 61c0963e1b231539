/*
 * Lets the story script load and play clips. A clip call checks its arguments, turns the name and
 * the option table into a ClipDesc through readClipDescArgs and starts the load; playClip then
 * adds the description to the pending node, while queueClip goes on to the sound banks of the
 * clip's scene. Depth maps take a shorter way, from name to path to texture. A name that would
 * leave its folder ends the call before anything is loaded.
 */
#include "engine/script_clip_functions.h"

#include <array>
#include <climits>

#include "engine/frame_weave.h"
#include "engine/script_mechanic_setup.h"
#include "framework/clip_resource.h"
#include "framework/clip_scene_prefix.h"
#include "framework/resource_manager.h"
#include "mechanics/engine_access.h"
#include "platform/relative_paths.h"
#include "media/sound_manager.h"
#include "scripting/script_args.h"
#include "story/node_desc.h"

namespace fv {
namespace {

constexpr const char* kDepthMapFolder = "data/textures/depth_maps/";
// The design width that shake strengths are given in.
constexpr float kShakeDesignWidth = 1920.0f;
// Doubles the script's multipliers: a parallaxXMultiplier of 0.5 is stored as 1.0.
constexpr float kParallaxScale = 2.0f;
// A depth map's texture loads on the loader thread.
constexpr uint32_t kLoadOnLoaderThread = 1;

constexpr std::array<std::string_view, 6> kStillExtensions = {".dds", ".bmt.jpeg", ".jpg", ".tif", ".png", ".bmp"};

// Looked for inside the resolved name, so folder and extension don't matter, but the spelling
// does: smmoke has to match the clip as it is named.
constexpr std::array<std::string_view, 8> kEffectClips = {
    "s001_0017_d_l2_spark_zippo_one", "s001_0018_d_l2_spark_zippo_two", "s001_0019_d_l2_spark_zippo_three",
    "s021_0355_d_l2_spark1",          "s021_0356_d_l2_spark2",          "s021_0357_d_l2_spark3",
    "s078_0161_d_l1_smoke_on_choice", "s078_0162_d_l1_smmoke_foreground_exit",
};

struct BoolFlag {
  const char* key;
  uint32_t flag;
};
// In the order the clip table is read.
constexpr std::array<BoolFlag, 8> kClipFlagKeys = {{
    {"stream", 0x100},
    {"setSpeed", 0x800},
    {"transparent", kClipTransparent},
    {"depthAlpha", kClipDepthAlpha},
    {"floorAlpha", kClipFloorAlpha},
    {"multiplyAlpha", 0x8},
    {"preloadFirstFrame", kClipPreloadFirstFrame},
    {"motionBlur", 0x200},
}};
constexpr uint32_t kClipEffectFlag = 0x2000;
constexpr uint32_t kCameraParallax = 0x1;
constexpr uint32_t kCameraShake = 0x2;

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty: an empty text is found at every position and the
// loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

float videoWidth() {
  if (const FrameWeave* engine = bm::instanceOf<FrameWeave>()) return engine->getVideoSize().x;
  return engineVideoSize().x;
}

// Requests the clip's texture or clip resource and lets the reference go:
// the cache keeps it loading, and node entry takes a reference of its own.
void requestClipResource(const ClipDesc& clip) {
  bm::ResourceManager* resources = bm::ResourceManager::instance();
  if (resources == nullptr) return;
  // The still flag picks the loader, so the flags must be filled in by readClipDescArgs before
  // this runs.
  if ((clip.flags & kClipStillImage) != 0) {
    resources->loadTexture(clip.name, 0);
  } else {
    resources->loadClip(clip, 0);
  }
}

int luaPlayClip(lua_State* state) {
  checkTextArg(state, 1);
  checkIntArg(state, 2);
  checkOptionalTableArg(state, 4);
  ClipDesc clip;
  if (!readClipDescArgs(state, 4, clip)) return 0;
  requestClipResource(clip);
  pendingNodeDesc().clips.push_back(clip);
  if (luaTableBool(state, "panning", 4, false)) readPanningArgs(state, clip.layer);
  return 0;
}

int luaQueueClip(lua_State* state) {
  checkTextArg(state, 1);
  checkIntArg(state, 2);
  checkOptionalTableArg(state, 3);
  ClipDesc clip;
  if (!readClipDescArgs(state, 3, clip)) return 0;
  requestClipResource(clip);
  preloadSceneAudio(clip);
  return 0;
}

int luaQueueDepthMap(lua_State* state) {
  checkTextArg(state, 1);
  const std::string path = depthMapPath(lua_tostring(state, 1));
  bm::ResourceManager* resources = bm::ResourceManager::instance();
  if (!path.empty() && resources != nullptr) resources->loadTexture(path, kLoadOnLoaderThread);
  return 0;
}

}  // namespace

bool readClipDescArgs(lua_State* state, int table, ClipDesc& out) {
  const char* argument = lua_tostring(state, 1);
  // A null argument becomes an empty name, since a std::string may not be built from null.
  const std::string name = replaceAll(argument != nullptr ? argument : "", ".bk2", ".mp4");
  // Tested before the first write to out, which keeps the promise that a refused name leaves it
  // untouched.
  if (!bm::staysInsideFolder(name)) return false;
  // Fixes a negative index to its absolute slot, so values pushed while reading the table cannot
  // shift it.
  const int t = lua_absindex(state, table);
  out.name = bm::resolveClipPath(name);

  out.text = luaTableString(state, "text", t);
  out.startFrame = luaTableInt(state, "startFrame", t, -1);
  out.endFrame = luaTableInt(state, "endFrame", t, -1);
  // Falls back to startFrame, so that has to be read first: startFrame 40 alone gives 40.0, and
  // neither key gives -1.0.
  out.scrubStartFrame = luaTableNumber(state, "scrubStartFrame", t, static_cast<float>(out.startFrame));
  out.loopMode = luaTableInt(state, "loopMode", t, 0);
  out.startAlpha = luaTableNumber(state, "startAlpha", t, 1.0f);
  out.loopStartFrame = luaTableInt(state, "loopStartFrame", t, -1);
  out.loopEndFrame = luaTableInt(state, "loopEndFrame", t, -1);
  out.layer = truncateToInt(lua_tonumber(state, 2));

  if (isStillImageName(out.name)) out.flags |= kClipStillImage;
  if (isEffectClipName(out.name)) out.flags |= kClipEffectFlag;
  for (const BoolFlag& key : kClipFlagKeys) {
    if (luaTableBool(state, key.key, t, false)) out.flags |= key.flag;
  }

  if (luaTableBool(state, "parallax", t, false)) {
    out.cameraFlags |= kCameraParallax;
    out.parallaxFadeIn = luaTableNumber(state, "parallaxFadeIn", t, 0.0f);
    out.parallaxX = luaTableNumber(state, "parallaxXMultiplier", t, 0.0f) * kParallaxScale;
    out.parallaxY = luaTableNumber(state, "parallaxYMultiplier", t, 0.0f) * kParallaxScale;
  }
  if (luaTableBool(state, "shakeEnabled", t, false)) {
    out.cameraFlags |= kCameraShake;
    // Scales the shift with the picture: a strength of 5 becomes 10 at a width of 3840. The
    // rotation and both speeds stay as the script gave them.
    out.shakeMovementStrength = videoWidth() / kShakeDesignWidth * luaTableNumber(state, "shakeMovementStrength", t, 0.0f);
    out.shakeMovementSpeed = luaTableNumber(state, "shakeMovementSpeed", t, 0.0f);
    out.shakeRotationStrength = luaTableNumber(state, "shakeRotationStrength", t, 0.0f);
    out.shakeRotationSpeed = luaTableNumber(state, "shakeRotationSpeed", t, 0.0f);
  }
  return true;
}

bool isStillImageName(std::string_view name) {
  for (std::string_view extension : kStillExtensions) {
    if (name.ends_with(extension)) return true;
  }
  return false;
}

bool isEffectClipName(std::string_view name) {
  for (std::string_view effect : kEffectClips) {
    if (name.find(effect) != std::string_view::npos) return true;
  }
  return false;
}

// A prefix of s21b gives number 21 and suffix b; digits are gathered wherever they stand, so a
// prefix without any gives 0.
SceneAudio sceneAudioOf(std::string_view clipName) {
  const std::string prefix = bm::clipScenePrefix(clipName);
  SceneAudio scene;
  for (char c : prefix) {
    if (c < '0' || c > '9') continue;
    const int digit = c - '0';
    // Stops at INT_MAX before the multiplication can overflow: 214748364 followed by 8 exceeds
    // (INT_MAX - 8) / 10 = 214748363. Once there, further digits leave it there.
    scene.number = scene.number > (INT_MAX - digit) / 10 ? INT_MAX : scene.number * 10 + digit;
  }
  if (prefix.size() <= 4) {
    // Walks back from the end to the last digit; s021 ends in a digit and gets an empty suffix, a
    // short prefix without digits is its own suffix.
    size_t start = prefix.size();
    while (start > 0 && (prefix[start - 1] < '0' || prefix[start - 1] > '9')) --start;
    scene.suffix = prefix.substr(start);
  }
  return scene;
}

void preloadSceneAudio(const ClipDesc& clip) {
  const SceneAudio scene = sceneAudioOf(clip.name);
  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) sound->loadSceneAudio(scene.number, scene.suffix);
}

std::string depthMapPath(std::string_view name) {
  const std::string file = replaceAll(std::string(name), ".exr", ".dds");
  if (!bm::staysInsideFolder(file)) return {};
  return kDepthMapFolder + file;
}

void appendClipFunctions(std::vector<ScriptFunction>& functions) {
  functions.push_back({"queueClip", luaQueueClip});
  functions.push_back({"playClip", luaPlayClip});
  functions.push_back({"queueDepthMap", luaQueueDepthMap});
}

}  // namespace fv
