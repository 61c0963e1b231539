/*
 * Turns queued voice commands into mixed stereo blocks. submit gathers commands under one mutex;
 * mix swaps them out, applies them to a voice list that only it touches, and adds the running
 * voices into the output. It then publishes positions, ended ids and the applied sequence number
 * under a second mutex, which is the only side takeFinished, voiceSnapshot and appliedSequence
 * read. A voice marked finished stays in the list until the end of that block, so its id is
 * reported before it is erased.
 */
#include "platform/sound_engine/sound_mixer.h"

#include <algorithm>
#include <cmath>

namespace bm::sound {

void SoundMixer::submit(std::vector<MixerCommand>&& commands, uint64_t sequence) {
  std::lock_guard lock(m_commandMutex);
  // Appended, not replaced: several batches can arrive before the next block, and the latest
  // sequence number then covers them all.
  for (MixerCommand& command : commands) m_incoming.push_back(std::move(command));
  m_incomingSequence = sequence;
}

std::vector<VoiceId> SoundMixer::takeFinished() {
  std::lock_guard lock(m_statusMutex);
  std::vector<VoiceId> finished;
  finished.swap(m_finished);
  return finished;
}

// The sequence, block time and report are copied under one lock, so they describe the same block.
// The first two are filled even when the voice is not found.
SoundMixer::Snapshot SoundMixer::voiceSnapshot(VoiceId voice) const {
  std::lock_guard lock(m_statusMutex);
  Snapshot snapshot;
  snapshot.appliedSequence = m_reportedSequence;
  snapshot.blockEnd = m_blockEnd;
  for (const VoiceReport& report : m_reports) {
    if (report.voice == voice) {
      snapshot.found = true;
      snapshot.report = report;
      break;
    }
  }
  return snapshot;
}

uint64_t SoundMixer::appliedSequence() const {
  std::lock_guard lock(m_statusMutex);
  return m_reportedSequence;
}

// Keeps position within 0 <= position < length, which render needs to index samples. With 1000
// frames, frame 2500 puts a loop at 500 and finishes a one-shot. A missing or empty sound finishes
// at once, so render never dereferences it.
void SoundMixer::placeAt(Voice& voice, double frame) {
  const double length = static_cast<double>(voice.sound ? voice.sound->frameCount : 0);
  if (length <= 0.0) {
    voice.finished = true;
    return;
  }
  frame = std::max(frame, 0.0);
  if (frame >= length) {
    if (!voice.loop) {
      voice.finished = true;
      return;
    }
    frame = std::fmod(frame, length);
  }
  voice.position = frame;
}

void SoundMixer::apply(const MixerCommand& command) {
  if (command.type == MixerCommand::Type::Start) {
    Voice voice;
    voice.id = command.voice;
    voice.sound = command.sound;
    voice.loop = command.loop;
    voice.gain = command.gain;
    voice.pitch = command.pitch;
    placeAt(voice, command.frame);
    m_voices.push_back(std::move(voice));
    return;
  }
  auto found = std::find_if(m_voices.begin(), m_voices.end(),
                            [&](const Voice& voice) { return voice.id == command.voice; });
  // The voice may have ended and been erased before the main thread heard of it, so a late command
  // is dropped.
  if (found == m_voices.end()) return;
  switch (command.type) {
    case MixerCommand::Type::Stop: found->finished = true; break;
    case MixerCommand::Type::Pause: found->paused = true; break;
    case MixerCommand::Type::Resume: found->paused = false; break;
    case MixerCommand::Type::Seek: placeAt(*found, command.frame); break;
    case MixerCommand::Type::SetLevels:
      found->gain = command.gain;
      found->pitch = command.pitch;
      break;
    case MixerCommand::Type::Start: break;
  }
}

void SoundMixer::render(Voice& voice, float* out, int frames) {
  const DecodedSound& sound = *voice.sound;
  const size_t count = sound.frameCount;
  const float* samples = sound.samples.data();
  // Source frames per output frame: a 24000 Hz sound in a 48000 Hz output at pitch 1 steps by 0.5.
  const double step = static_cast<double>(sound.sampleRate) / m_outputRate * voice.pitch;
  const double length = static_cast<double>(count);
  double position = voice.position;
  for (int frame = 0; frame < frames; ++frame) {
    const size_t index = static_cast<size_t>(position);
    const float fraction = static_cast<float>(position - static_cast<double>(index));
    // Past the last frame a loop reads its start, a one-shot holds its end.
    const size_t next = index + 1 < count ? index + 1 : (voice.loop ? 0 : index);
    for (int channel = 0; channel < 2; ++channel) {
      const float a = samples[index * 2 + channel];
      const float b = samples[next * 2 + channel];
      out[frame * 2 + channel] += voice.gain * (a + (b - a) * fraction);
    }
    position += step;
    if (position >= length) {
      if (!voice.loop) {
        voice.finished = true;
        break;
      }
      // The remainder is kept so the loop stays in time: with length 100, position 100.3 becomes
      // 0.3.
      position = std::fmod(position, length);
    }
  }
  voice.position = position;
}

void SoundMixer::mix(float* out, int frames) {
  std::lock_guard mixLock(m_mixMutex);
  std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
  // Returning before the swap leaves queued commands and the last published report untouched.
  if (m_suspended.load() || frames <= 0) return;

  uint64_t sequence;
  {
    std::lock_guard lock(m_commandMutex);
    // m_applying was cleared after the previous block, so the swap leaves m_incoming empty.
    m_applying.swap(m_incoming);
    sequence = m_incomingSequence;
  }
  for (const MixerCommand& command : m_applying) apply(command);
  m_applying.clear();
  m_appliedSequence = sequence;

  for (Voice& voice : m_voices) {
    if (!voice.finished && !voice.paused) render(voice, out, frames);
  }
  // Clamped only after all voices are summed: 0.8 + 0.7 gives 1.0.
  for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  m_mixedFrames.fetch_add(static_cast<uint64_t>(frames));

  m_reportScratch.clear();
  std::vector<VoiceId> ended;
  for (const Voice& voice : m_voices) {
    if (voice.finished) {
      ended.push_back(voice.id);
      continue;
    }
    // Counted in source frames, not output frames: 44100 Hz at pitch 2 gives 88200.
    const double rate = voice.paused ? 0.0 : voice.sound->sampleRate * static_cast<double>(voice.pitch);
    m_reportScratch.push_back({voice.id, voice.position, rate});
  }
  std::erase_if(m_voices, [](const Voice& voice) { return voice.finished; });
  {
    std::lock_guard lock(m_statusMutex);
    m_reports.swap(m_reportScratch);
    // Reports are replaced each block, but ended ids accumulate because several blocks may pass
    // between takeFinished calls.
    m_finished.insert(m_finished.end(), ended.begin(), ended.end());
    m_reportedSequence = m_appliedSequence;
    m_blockEnd = Clock::now();
  }
}

}  // namespace bm::sound
