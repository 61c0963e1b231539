#pragma once
// The interface settings of a scene, menu or node file (its "constants"
// object). Every world holds one; the story world's holds the current node's.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "framework/math_types.h"

struct NodeConstants {
  // "m_gui"
  float m_transitionFadeInRate = 0.01f;
  float m_transitionFadeOutRate = 0.05f;
  float m_wipeFadeInRate = 0.007f;
  float m_wipeFadeOutRate = 0.005f;
  float m_delay = 5.0f;
  float m_scrubSecondDelay = 10.0f;
  bool m_promptOutsideGripRegion = true;
  float m_scrubProgressForFadeOut = 0.5f;
  float m_scrubBallProgressForFadeOut = 0.15f;
  float m_wipeProgressForFadeOut = 0.5f;
  float m_swipeFadeOutTimer = 1.5f;
  // "m_choiceRegion"
  float m_pulseDelay = 2.0f;
  float m_pulseRate = 0.4f;
  float m_pulseSpacing = 2.0f;
  float m_selectDuration = 1.5f;
  float m_selectAlpha = 0.6f;
  bool m_fadeIntoNextBlock = false;
  std::string m_audioEvent;
  // "m_scrubText"
  bool m_switchPositions = false;
  bm::Vec2 m_parallelOffsets {0.5f, 0.5f};
  bm::Vec2 m_perpendicularOffsets {0.0f, 0.0f};
  bool m_switchAnchorPosition0 = false;
  bool m_switchAnchorPosition1 = false;
  bool m_forceScrubGui = false;

  // Copies every plain field and moves the sound-event string (the source's
  // is left empty); assigning a record to itself changes nothing.
  static void moveAssign(NodeConstants& target, NodeConstants& source);
};

// Reads the keys present in json (a "constants" object); absent keys and
// values of the wrong type leave the fields as they are. Never throws.
void from_json(const nlohmann::json& json, NodeConstants& constants);
