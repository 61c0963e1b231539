#pragma once
// The contents of one bank file (JSON, see BANK_FORMAT.md): events with their
// actions, sounds with their media, and real-time parameters with curves.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sound_engine/sound_decoder.h"
#include "platform/sound_engine/sound_types.h"

namespace bm::sound {

enum class ActionType { Play, Stop, PauseAll, ResumeAll, SetState };

struct BankAction {
  ActionType type = ActionType::Play;
  size_t soundIndex = 0;         // Play: index into the bank's sounds
  bool loop = false;             // Play
  SoundId targetEventId = 0;     // Stop: the event whose playing instances stop
  std::string stateGroup;        // SetState
  std::string state;             // SetState
};

struct BankEvent {
  std::string name;
  SoundId id = 0;
  std::vector<BankAction> actions;
};

struct BankSound {
  std::string name;
  SoundId id = 0;
  std::string file;              // media file name; empty when mediaId names it
  uint32_t mediaId = 0;
  bool localized = false;        // media lives in the language sub-folder
  std::shared_ptr<const DecodedSound> data;  // filled when the bank loads
};

enum class CurveTarget { Volume, Pitch };

// Piecewise-linear map from a parameter value onto a volume gain or a pitch
// ratio (both plain factors, 1 = unchanged). Flat beyond the end points.
struct ParameterCurve {
  CurveTarget target = CurveTarget::Volume;
  std::vector<SoundId> sounds;   // empty: every sound
  std::vector<std::pair<float, float>> points;  // ascending x

  bool appliesTo(SoundId sound) const;
  float evaluate(float value) const;
};

struct ParameterDef {
  std::string name;
  SoundId id = 0;
  float minimum = 0.0f;
  float maximum = 100.0f;
  float defaultValue = 0.0f;
  std::vector<ParameterCurve> curves;

  float clamp(float value) const;
};

struct BankDefinition {
  std::vector<BankEvent> events;
  std::vector<BankSound> sounds;
  std::vector<ParameterDef> parameters;
};

// False for text that is not a bank: bad JSON, unknown action types or curve
// targets, a play action naming a sound the bank lacks, a curve without points.
bool parseBankDefinition(std::string_view text, BankDefinition& bank);

}  // namespace bm::sound
