/*
 * Loads a settings record from a "constants" object and hands one record over to another. Loading
 * writes into whatever the caller's record already holds, so the present values serve as defaults
 * and a second object read over the same record overlays just the keys it has. Handing over relies
 * on the struct's own copy assignment, so a new plain field needs no extra line there, but it does
 * need a read line to be loaded.
 */
#include "story/node_constants.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "story/json_fields.h"

void NodeConstants::moveAssign(NodeConstants& target, NodeConstants& source) {
  if (&target == &source) return;
  std::string audioEvent = std::move(source.m_audioEvent);
  // A moved-from string has unspecified content, so only this clear guarantees that the source
  // ends up empty.
  source.m_audioEvent.clear();
  target = source;  // every plain field; the string is empty by now
  target.m_audioEvent = std::move(audioEvent);
}

void from_json(const nlohmann::json& json, NodeConstants& constants) {
  using fv::json_fields::member;
  using fv::json_fields::read;
  // These keys count only inside the nested object. With {"m_gui": {"m_delay": 2}} a fresh record
  // gets m_delay 2 and keeps m_scrubSecondDelay at 10.
  if (const nlohmann::json* gui = member(json, "m_gui")) {
    read(*gui, "m_transitionFadeInRate", constants.m_transitionFadeInRate);
    read(*gui, "m_transitionFadeOutRate", constants.m_transitionFadeOutRate);
    read(*gui, "m_wipeFadeInRate", constants.m_wipeFadeInRate);
    read(*gui, "m_wipeFadeOutRate", constants.m_wipeFadeOutRate);
    read(*gui, "m_delay", constants.m_delay);
    read(*gui, "m_scrubSecondDelay", constants.m_scrubSecondDelay);
    read(*gui, "m_promptOutsideGripRegion", constants.m_promptOutsideGripRegion);
    read(*gui, "m_scrubProgressForFadeOut", constants.m_scrubProgressForFadeOut);
    read(*gui, "m_scrubBallProgressForFadeOut", constants.m_scrubBallProgressForFadeOut);
    read(*gui, "m_wipeProgressForFadeOut", constants.m_wipeProgressForFadeOut);
    read(*gui, "m_swipeFadeOutTimer", constants.m_swipeFadeOutTimer);
  }
  if (const nlohmann::json* region = member(json, "m_choiceRegion")) {
    read(*region, "m_pulseDelay", constants.m_pulseDelay);
    read(*region, "m_pulseRate", constants.m_pulseRate);
    read(*region, "m_pulseSpacing", constants.m_pulseSpacing);
    read(*region, "m_selectDuration", constants.m_selectDuration);
    read(*region, "m_selectAlpha", constants.m_selectAlpha);
    read(*region, "m_fadeIntoNextBlock", constants.m_fadeIntoNextBlock);
  }
  // Read from the top level of the object, like m_forceScrubGui below, not from a group.
  read(json, "m_audioEvent", constants.m_audioEvent);
  if (const nlohmann::json* scrubText = member(json, "m_scrubText")) {
    read(*scrubText, "m_switchPositions", constants.m_switchPositions);
    read(*scrubText, "m_parallelOffsets", constants.m_parallelOffsets);
    read(*scrubText, "m_perpendicularOffsets", constants.m_perpendicularOffsets);
    read(*scrubText, "m_switchAnchorPosition0", constants.m_switchAnchorPosition0);
    read(*scrubText, "m_switchAnchorPosition1", constants.m_switchAnchorPosition1);
  }
  read(json, "m_forceScrubGui", constants.m_forceScrubGui);
}
