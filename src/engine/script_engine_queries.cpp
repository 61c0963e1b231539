/*
 * Puts the engine's queries and simple setters within reach of the story script. The functions
 * read their arguments, fetch the running engine or the sound manager, and hand the work to it;
 * without one, a query still pushes a fallback value and a setter does nothing. The scrubbing
 * progress also passes through one remembered value shared by the whole process.
 */
#include "engine/script_engine_queries.h"

#include <algorithm>
#include <optional>

#include "engine/clip_layers.h"
#include "engine/engine_state_flags.h"
#include "engine/frame_weave.h"
#include "engine/script_engine_operations.h"
#include "media/sound_manager.h"
#include "scripting/script_args.h"

namespace fv {
namespace {

// One remembered progress for the whole process, as the script expects.
std::optional<float> g_rememberedProgress;

FrameWeave* engine() { return bm::instanceOf<FrameWeave>(); }

int luaGetAreaSelected(lua_State* state) {
  FrameWeave* running = engine();
  // -1 stands in when no engine runs, where the other queries fall back to 0 or the no-mechanic
  // value.
  lua_pushnumber(state, running != nullptr ? running->getSelectedArea() : -1);
  return 1;
}

int luaGetLayerScrubbingSpeed(lua_State* state) {
  const int32_t layer = checkIntArg(state, 1);
  FrameWeave* running = engine();
  lua_pushnumber(state, running != nullptr ? layerScrubbingSpeed(*running, layer) : 0.0f);
  return 1;
}

int luaGetLayerScrubbingProgress(lua_State* state) {
  const int32_t layer = checkIntArg(state, 1);
  FrameWeave* running = engine();
  // A missing engine is treated like a layer without a mechanic, so the script gets the last
  // remembered progress.
  const float progress = running != nullptr ? layerScrubbingProgress(*running, layer) : kNoScrubbingProgress;
  lua_pushnumber(state, rememberScrubbingProgress(progress));
  return 1;
}

int luaGetLayerFrameNumber(lua_State* state) {
  const int32_t layer = checkIntArg(state, 1);
  FrameWeave* running = engine();
  int32_t frame = 0;
  if (running != nullptr) {
    frame = getLayerFrameNumber(running->storyWorld(), running->firstActiveEntity(), layer,
                                running->hasFlags(kEngineNodeReady));
  }
  lua_pushnumber(state, frame);
  return 1;
}

int luaGetWipeProgress(lua_State* state) {
  FrameWeave* running = engine();
  lua_pushnumber(state, running != nullptr ? wipeProgress(*running) : 0.0f);
  return 1;
}

int luaSwitchLayer(lua_State* state) {
  const int32_t first = checkIntArg(state, 1);
  const int32_t second = checkIntArg(state, 2);
  if (FrameWeave* running = engine()) switchLayers(running->storyWorld(), first, second);
  return 0;
}

int luaSetVideoSpeed(lua_State* state) {
  const int32_t layer = checkIntArg(state, 1);
  const float speed = static_cast<float>(checkNumberArg(state, 2));
  // The cap works on the upper side alone: 2.0 becomes 1.5, while 0.5 and negative speeds pass as
  // given.
  if (FrameWeave* running = engine())
    setLayerVideoSpeed(running->storyWorld(), layer, std::min(speed, kMaxScriptVideoSpeed));
  return 0;
}

int luaSetSavingState(lua_State* state) {
  const bool enabled = boolArg(state, 1);
  // The script says whether saving is on, the engine keeps whether it is off, hence the negation.
  if (FrameWeave* running = engine()) setSavingDisabled(*running, !enabled);
  return 0;
}

int luaStoreWwiseState(lua_State*) {
  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) sound->captureAudioEventStates();
  return 0;
}

int luaStopSounds(lua_State*) {
  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) sound->stopAllSounds();
  return 0;
}

}  // namespace

float rememberScrubbingProgress(float engineProgress) {
  // Answers of 0.25, no mechanic, 0.5 give 0.25, 0.25, 0.5. When the first answer is no mechanic,
  // that value itself is stored and returned until a real progress comes, so the script can still
  // see it.
  if (!g_rememberedProgress || engineProgress < kNoScrubbingProgress) g_rememberedProgress = engineProgress;
  return *g_rememberedProgress;
}

// After this the next answer counts as the first again.
void forgetScrubbingProgressForTesting() { g_rememberedProgress.reset(); }

void appendEngineQueryFunctions(std::vector<ScriptFunction>& functions) {
  const ScriptFunction table[] = {
      {"getAreaSelected", luaGetAreaSelected},
      {"getLayerScrubbingSpeed", luaGetLayerScrubbingSpeed},
      {"getLayerScrubbingProgress", luaGetLayerScrubbingProgress},
      {"getLayerFrameNumber", luaGetLayerFrameNumber},
      {"getWipeProgress", luaGetWipeProgress},
      {"switchLayer", luaSwitchLayer},
      {"setVideoSpeed", luaSetVideoSpeed},
      {"setSavingState", luaSetSavingState},
      {"storeWwiseState", luaStoreWwiseState},
      {"stopSounds", luaStopSounds},
  };
  functions.insert(functions.end(), std::begin(table), std::end(table));
}

}  // namespace fv
