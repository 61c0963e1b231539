#pragma once
// The story script's clip functions: playClip adds a clip (or a still) to
// the pending node and starts loading it, queueClip only starts loading a
// clip and its scene's sound banks, queueDepthMap loads a depth map ahead.
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "framework/clip_desc.h"
#include "scripting/script_api.h"

namespace fv {

// Fills out from the calling script function's arguments: the clip name
// (argument 1; ".bk2" read as ".mp4", resolved to its clip path), the layer
// (argument 2) and the clip table at stack index table. False, with out
// untouched, when the name would lead out of the video folder. The caller
// has checked the arguments' kinds.
bool readClipDescArgs(lua_State* state, int table, ClipDesc& out);

// The name ends with a still-image extension (".dds", ".bmt.jpeg", ".jpg",
// ".tif", ".png", ".bmp"; case-sensitive).
bool isStillImageName(std::string_view name);
// The name contains the name of one of the spark and smoke effect clips.
bool isEffectClipName(std::string_view name);

// The sound-bank scene of a clip: the number of its scene prefix's digits
// and, for a prefix of at most four characters, the letters it ends with.
struct SceneAudio {
  int number = 0;
  std::string suffix;
};
SceneAudio sceneAudioOf(std::string_view clipName);
// Asks the sound manager to load the banks of the clip's scene.
void preloadSceneAudio(const ClipDesc& clip);

// "data/textures/depth_maps/" and the name with ".exr" read as ".dds";
// empty when the name would lead out of that folder.
std::string depthMapPath(std::string_view name);

// playClip, queueClip and queueDepthMap.
void appendClipFunctions(std::vector<ScriptFunction>& functions);

}  // namespace fv
