// Sound bank definitions (the bank files' JSON), then the lookups a loaded
// bank serves: parameter clamps and curves.
// SEEDS: data/soundbanks/*.bnk
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/sound_engine/sound_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bm::sound::BankDefinition bank;
  if (!bm::sound::parseBankDefinition(bm::fuzz::asText(data, size), bank)) return 0;
  for (const bm::sound::ParameterDef& parameter : bank.parameters) {
    // Minus and plus 1e9 try the clamp far from ordinary values, the middle three at the parsed
    // bounds and default. The curves are then evaluated only on clamped values, and their results
    // are dropped.
    for (float value : {-1.0e9f, parameter.minimum, parameter.defaultValue, parameter.maximum, 1.0e9f}) {
      const float clamped = parameter.clamp(value);
      for (const bm::sound::ParameterCurve& curve : parameter.curves) {
        curve.evaluate(clamped);
        for (const bm::sound::BankSound& sound : bank.sounds) curve.appliesTo(sound.id);
      }
    }
  }
  for (const bm::sound::BankEvent& event : bank.events) {
    for (const bm::sound::BankAction& action : event.actions) {
      // A bank that parsed must point each Play action at one of its own sounds: with two sounds
      // index 2 traps, and with none any Play does.
      if (action.type == bm::sound::ActionType::Play && action.soundIndex >= bank.sounds.size()) __builtin_trap();
    }
  }
  return 0;
}
