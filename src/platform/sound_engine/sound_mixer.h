#pragma once
// The mixer: plays voices (decoded sounds) into interleaved float stereo at
// the output rate. The main thread hands commands over in batches; the mixing
// thread (SDL's audio callback, or a test calling mix) takes a batch at the
// start of each block and publishes voice positions at its end. Both
// hand-overs hold a mutex only to swap or copy small lists.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound_engine/sound_decoder.h"

namespace bm::sound {

using VoiceId = uint32_t;

struct MixerCommand {
  enum class Type { Start, Stop, Pause, Resume, Seek, SetLevels };
  Type type = Type::Start;
  VoiceId voice = 0;
  std::shared_ptr<const DecodedSound> sound;  // Start
  bool loop = false;                          // Start
  float gain = 1.0f;                          // Start, SetLevels
  float pitch = 1.0f;                         // Start, SetLevels: playback-rate factor
  double frame = 0.0;                         // Start, Seek: source frame
};

// What the mixer last reported about one voice.
struct VoiceReport {
  VoiceId voice = 0;
  double frame = 0.0;           // source frame at the end of the last block
  double framesPerSecond = 0.0; // source frames per second of real time; 0 when paused
};

class SoundMixer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SoundMixer(int outputRate) : m_outputRate(outputRate) {}

  int outputRate() const { return m_outputRate; }

  // Main thread: appends a batch; sequence numbers grow by one per batch.
  void submit(std::vector<MixerCommand>&& commands, uint64_t sequence);

  // Main thread: the voices that ended since the last call, in end order.
  std::vector<VoiceId> takeFinished();

  struct Snapshot {
    bool found = false;
    VoiceReport report;
    uint64_t appliedSequence = 0;  // last batch the reported block had applied
    Clock::time_point blockEnd;    // when the reported block finished mixing
  };
  Snapshot voiceSnapshot(VoiceId voice) const;
  uint64_t appliedSequence() const;

  // Mixing thread: writes frames * 2 floats. While suspended the output is
  // silence, nothing advances and handed-over commands wait.
  void mix(float* out, int frames);

  void setSuspended(bool suspended) { m_suspended.store(suspended); }
  bool suspended() const { return m_suspended.load(); }
  uint64_t mixedFrames() const { return m_mixedFrames.load(); }

 private:
  struct Voice {
    VoiceId id = 0;
    std::shared_ptr<const DecodedSound> sound;
    bool loop = false;
    bool paused = false;
    bool finished = false;
    float gain = 1.0f;
    float pitch = 1.0f;
    double position = 0.0;
  };

  void apply(const MixerCommand& command);
  void placeAt(Voice& voice, double frame);
  void render(Voice& voice, float* out, int frames);

  const int m_outputRate;

  // Hand-over from the main thread.
  mutable std::mutex m_commandMutex;
  std::vector<MixerCommand> m_incoming;
  uint64_t m_incomingSequence = 0;

  // Owned by the mixing thread; m_mixMutex keeps two callers of mix apart.
  std::mutex m_mixMutex;
  std::vector<MixerCommand> m_applying;
  std::vector<Voice> m_voices;
  uint64_t m_appliedSequence = 0;

  // Reports to the main thread.
  mutable std::mutex m_statusMutex;
  std::vector<VoiceReport> m_reports;
  std::vector<VoiceReport> m_reportScratch;
  std::vector<VoiceId> m_finished;
  uint64_t m_reportedSequence = 0;
  Clock::time_point m_blockEnd{};

  std::atomic<bool> m_suspended{false};
  std::atomic<uint64_t> m_mixedFrames{0};
};

}  // namespace bm::sound
