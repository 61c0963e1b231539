/*
 * Drives the sound engine without a sound card. The fixture writes tones and JSON banks to a
 * temporary folder and starts the engine with no device, so playback advances only by the frames a
 * test asks mix for and positions can be checked to the millisecond. The usual order is to load
 * the banks, post an event, call renderAudio, mix, then query: renderAudio starts posted sounds,
 * collects finished ones and delivers end callbacks. Banks and media are located through a hook
 * that records each request. Other tests cover name hashing, bank parsing, the folder hook and
 * opening a device.
 */
#include "platform/sound_engine/sound_engine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace bm::sound {
namespace {

namespace fs = std::filesystem;

// At this rate 48 frames are one millisecond, so mixPeak(kRate / 10) plays 100 ms.
constexpr int kRate = 48000;
constexpr GameObjectId kListener = 103;
constexpr GameObjectId kEmitter = 102;
// Must equal the id that kInitBank gives clipSpeed; otherwise the pitch test would set a parameter
// that no curve follows.
constexpr uint32_t kClipParameterId = 1989570595u;

// Float samples keep the amplitude as given, so a peak can be compared with it closely. The
// assertion inside ends only this helper, not the test that called it.
void writeTone(const fs::path& path, double frequency, double seconds, int sampleRate,
               float amplitude) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const int frames = static_cast<int>(seconds * sampleRate);
  std::vector<float> samples(frames);
  for (int i = 0; i < frames; ++i) {
    // The silent file passes frequency 0 and amplitude 0, which makes every sample zero.
    samples[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * i / sampleRate));
  }
  // The count is in frames; with one channel a frame is one sample, so it equals the vector's
  // size.
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}

// Builds a request by file name and leaves id and kind at their defaults. A language takes effect
// only together with languageSpecific, which the hook's cases check both ways.
FileRequest named(std::string_view name, std::string_view language = {}, bool languageSpecific = false) {
  FileRequest request;
  request.name = name;
  request.language = language;
  request.languageSpecific = languageSpecific;
  return request;
}

// Leaves the name at its default, so the hook has to build the file name from the id and the kind.
FileRequest byId(uint32_t id, FileKind kind, std::string_view language = {}, bool languageSpecific = false) {
  FileRequest request;
  request.id = id;
  request.kind = kind;
  request.language = language;
  request.languageSpecific = languageSpecific;
  return request;
}

void writeText(const fs::path& path, const std::string& text) {
  // An ofstream does not create folders; without this step the write would fail with no error
  // shown.
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Records every request and resolves it like the program's own hook.
class RecordingHook : public FileHook {
 public:
  // Lets the folder hook decide, then notes the outcome. The engine resolves files for its bank
  // thread too, so the list is guarded by the mutex that a test takes to read it. A refused
  // request is noted as an empty string, which keeps the count and order of requests visible.
  bool resolve(const FileRequest& request, std::string& path) override {
    const bool resolved = folder.resolve(request, path);
    std::lock_guard lock(mutex);
    paths.push_back(resolved ? path : std::string());
    return resolved;
  }
  FolderFileHook folder;
  std::mutex mutex;
  std::vector<std::string> paths;
};

// toneVolume maps 0 to 100 onto a gain of 0 to 1, so 50 halves the amplitude. clipSpeed gives the
// speed itself from 1 upwards: 2 lies between the points (1, 1) and (4, 4) and yields 2. Both
// curves name "tone", which is defined in kSfxBank, so their effect needs both banks loaded.
const char* kInitBank = R"({
  "parameters": {
    "toneVolume": {"min": 0, "max": 100, "default": 100,
                   "curves": [{"target": "volume", "sounds": ["tone"], "points": [[0, 0], [100, 1]]}]},
    "clipSpeed": {"id": 1989570595, "min": 0, "max": 4, "default": 1,
                  "curves": [{"target": "pitch", "sounds": ["tone"], "points": [[0, 0.5], [1, 1], [4, 4]]}]}
  }
})";

// Play_Two lists the one-second tone before the 100 ms silence; the position test relies on that
// order and on the silence ending first. Play_Tone and Play_Loop use the same media and differ
// only in looping.
const char* kSfxBank = R"({
  "sounds": {
    "tone": {"file": "tone.wav"},
    "slowTone": {"file": "tone24k.wav"},
    "silence": {"file": "silence.wav"}
  },
  "events": {
    "Play_Tone": [{"type": "play", "sound": "tone"}],
    "Play_Loop": [{"type": "play", "sound": "tone", "loop": true}],
    "Play_Slow": [{"type": "play", "sound": "slowTone"}],
    "Play_Two": [{"type": "play", "sound": "tone"}, {"type": "play", "sound": "silence"}],
    "Play_Silence": [{"type": "play", "sound": "silence"}],
    "Stop_Loop": [{"type": "stop", "event": "Play_Loop"}],
    "Pause_All": [{"type": "pauseAll"}],
    "Resume_All": [{"type": "resumeAll"}],
    "Enter_Night": [{"type": "setState", "group": "time", "state": "night"}]
  }
})";

// The event name is the part that differs between languages, so a test can tell which language's
// bank was loaded by which event can be posted.
std::string dialogueBank(const std::string& eventName) {
  return R"({"sounds": {"line": {"file": "line.wav", "localized": true}},
             "events": {")" + eventName + R"(": [{"type": "play", "sound": "line"}]}})";
}

class SoundEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, root / "tone.wav" would be a relative name and the files would land in
    // the working directory.
    ASSERT_FALSE(temp.path().empty());
    root = temp.path();
    writeTone(root / "tone.wav", 440.0, 1.0, kRate, 0.5f);
    // Half the engine's rate for the same second of sound, so playing it at the right speed needs
    // resampling.
    writeTone(root / "tone24k.wav", 440.0, 1.0, kRate / 2, 0.5f);
    writeTone(root / "silence.wav", 0.0, 0.1, kRate, 0.0f);
    fs::create_directories(root / "English(US)");
    fs::create_directories(root / "French");
    writeTone(root / "English(US)" / "line.wav", 220.0, 0.5, kRate, 0.5f);
    writeTone(root / "French" / "line.wav", 330.0, 0.5, kRate, 0.5f);
    writeText(root / "Init.bnk", kInitBank);
    writeText(root / "sfx.bnk", kSfxBank);
    writeText(root / "English(US)" / "s012_dialogue.bnk", dialogueBank("Play_Line_English"));
    writeText(root / "French" / "s012_dialogue.bnk", dialogueBank("Play_Line_French"));
    writeText(root / "broken.bnk", "{ not json");
    writeText(root / "unknown_sound.bnk", R"({"events": {"E": [{"type": "play", "sound": "nope"}]}})");
    // The bank itself is well formed but its media file does not exist; not_sound.wav below does
    // exist and cannot be decoded. The two are expected to fail with different results.
    writeText(root / "missing_media.bnk", R"({"sounds": {"s": {"file": "absent.wav"}}})");
    writeText(root / "not_sound.wav", "not a sound file");
    writeText(root / "undecodable_media.bnk", R"({"sounds": {"s": {"file": "not_sound.wav"}}})");

    ASSERT_EQ(hook.folder.setBasePath(root.string()), Result::Success);
    engine.setFileHook(&hook);
    InitSettings settings;
    // An open device would draw audio at its own pace and move the positions between a test's
    // calls.
    settings.openDevice = false;
    ASSERT_EQ(engine.init(settings), Result::Success);
    ASSERT_EQ(engine.registerGameObject(kEmitter, "clipEvents"), Result::Success);
    ASSERT_EQ(engine.registerGameObject(kListener, "defaultListener"), Result::Success);
    // Listeners have to be registered first: an id the engine does not know is refused.
    const GameObjectId listeners[] = {kListener};
    ASSERT_EQ(engine.setDefaultListeners(listeners), Result::Success);
  }

  void TearDown() override {
    // Ends the engine while the hook and the temporary folder still exist. One test has already
    // called term by then, so a second call must do no harm.
    engine.term();
  }

  void loadStandardBanks() {
    BankId id = 0;
    ASSERT_EQ(engine.loadBank("Init.bnk", id), Result::Success);
    ASSERT_EQ(engine.loadBank("sfx.bnk", id), Result::Success);
  }

  // Largest absolute sample of the next block of output.
  float mixPeak(int frames = 4800) {
    // Two interleaved samples per frame, for stereo. The default 4800 frames are 100 ms, or 44
    // periods of the 440 Hz tone, enough to meet its peak. Mixing advances what is playing, even
    // where a test only wants to check for silence.
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    engine.mix(out.data(), frames);
    float peak = 0.0f;
    for (float sample : out) peak = std::max(peak, std::fabs(sample));
    return peak;
  }

  test::TempFolder temp;  // outlives the engine, which may still hold its files
  fs::path root;
  // Declared before the engine and so destroyed after it, since the engine is given a pointer to
  // the hook.
  RecordingHook hook;
  SoundEngine engine;
};

TEST(SoundIds, NamesHashCaseInsensitivelyAndBanksByStem) {
  // An empty name leaves FNV-1a at its 32-bit starting value.
  EXPECT_EQ(soundId(""), 2166136261u);
  EXPECT_EQ(soundId("a"), 0xE40C292Cu);  // 32-bit FNV-1a of "a"
  EXPECT_EQ(soundId("Play_Music"), soundId("play_music"));
  EXPECT_NE(soundId("Play_Music"), soundId("Play_Musik"));
  EXPECT_EQ(bankIdFromFileName("Init.bnk"), soundId("Init"));
  // Folder and extension are dropped, so the same bank in two languages has one id.
  EXPECT_EQ(bankIdFromFileName("English(US)/s012_dialogue.bnk"), soundId("s012_dialogue"));
  EXPECT_EQ(bankIdFromFileName("global_ui"), soundId("global_ui"));
}

TEST(BankDefinitionTest, RejectsMalformedBanks) {
  // Each row breaks a rule: wrong JSON types, missing fields, unknown kinds, empty curves, a
  // minimum above the maximum. The last three hold numbers that fit no 32-bit id; converting such
  // a floating-point value unchecked would be undefined.
  const char* cases[] = {
      "",
      "[]",
      "{ not json",
      R"({"sounds": []})",
      R"({"sounds": {"s": {}}})",
      R"({"sounds": {"s": {"file": 3}}})",
      R"({"events": {"E": [{"type": "explode"}]}})",
      R"({"events": {"E": [{"type": "play", "sound": "missing"}]}})",
      R"({"events": {"E": [{"type": "stop"}]}})",
      R"({"events": {"E": {"type": "pauseAll"}}})",
      R"({"parameters": {"p": {"curves": [{"target": "pan", "points": [[0, 1]]}]}}})",
      R"({"parameters": {"p": {"curves": [{"target": "volume", "points": []}]}}})",
      R"({"parameters": {"p": {"curves": [{"target": "volume", "points": [[0]]}]}}})",
      R"({"parameters": {"p": {"min": 5, "max": 1}}})",
      R"({"parameters": {"p": {"id": 1.9e105}}})",
      R"({"parameters": {"p": {"id": -1}}})",
      R"({"sounds": {"s": {"media": 1e40}}})",
  };
  for (const char* text : cases) {
    BankDefinition bank;
    EXPECT_FALSE(parseBankDefinition(text, bank)) << text;
  }
}

TEST(BankDefinitionTest, ReadsSoundsEventsAndParametersInFileOrder) {
  BankDefinition bank;
  // "z" stands before "a", so a parser that sorts its keys would fail the checks on order and on
  // soundIndex.
  ASSERT_TRUE(parseBankDefinition(R"({
    "sounds": {"z": {"file": "z.ogg", "localized": true}, "a": {"media": 77}},
    "events": {"Go": [{"type": "play", "sound": "a", "loop": true}, {"type": "stop", "event": "Other"},
                      {"type": "setState", "group": "g", "state": "s"}]},
    "parameters": {"speed": {"min": -1, "max": 1, "default": 9,
                             "curves": [{"target": "pitch", "points": [[1, 3], [-1, 1]]}]},
                   "fixed": {"id": 42}}
  })", bank));
  ASSERT_EQ(bank.sounds.size(), 2u);
  EXPECT_EQ(bank.sounds[0].name, "z");
  EXPECT_TRUE(bank.sounds[0].localized);
  EXPECT_EQ(bank.sounds[1].mediaId, 77u);
  ASSERT_EQ(bank.events.size(), 1u);
  EXPECT_EQ(bank.events[0].id, soundId("go"));
  ASSERT_EQ(bank.events[0].actions.size(), 3u);
  // Actions refer to a sound by its place in bank.sounds: "a" is the second, hence 1.
  EXPECT_EQ(bank.events[0].actions[0].soundIndex, 1u);
  EXPECT_TRUE(bank.events[0].actions[0].loop);
  // "Other" is not defined in this bank. A stop keeps only the hashed id, whereas a play action
  // must name a sound that exists.
  EXPECT_EQ(bank.events[0].actions[1].targetEventId, soundId("Other"));
  EXPECT_EQ(bank.events[0].actions[2].state, "s");
  ASSERT_EQ(bank.parameters.size(), 2u);
  const ParameterDef& speed = bank.parameters[0];
  EXPECT_FLOAT_EQ(speed.defaultValue, 1.0f);  // clamped into the range
  EXPECT_EQ(bank.parameters[1].id, 42u);
  const ParameterCurve& curve = speed.curves[0];
  // The points are written in falling order and must still work. Between (-1, 1) and (1, 3) the
  // slope is 1, so 0 gives 2 and 0.5 gives 2.5; outside that range the nearest end's value holds,
  // 1 for -5 and 3 for 7.
  const std::pair<float, float> samples[] = {{-5.0f, 1.0f}, {-1.0f, 1.0f}, {0.0f, 2.0f}, {0.5f, 2.5f}, {7.0f, 3.0f}};
  for (const auto& [value, factor] : samples) EXPECT_FLOAT_EQ(curve.evaluate(value), factor) << value;
}

TEST(FolderFileHookTest, ResolvesNamesAndIdsUnderBaseAndLanguage) {
  FolderFileHook folder;
  EXPECT_EQ(folder.setBasePath("/nowhere\\soundbanks"), Result::Fail);  // kept all the same
  // The backslash is turned and one closing slash is added, so file names can be appended
  // directly.
  EXPECT_EQ(folder.basePath(), "/nowhere/soundbanks/");
  struct Case {
    FileRequest request;
    std::string expected;
  };
  // The language folder is used only when the request is marked language-specific and names a
  // language. For ids the extension follows the kind, and 4294967295, the largest 32-bit value,
  // must be printed unsigned and not as -1.
  const Case cases[] = {
      {named("Init.bnk"), "/nowhere/soundbanks/Init.bnk"},
      {named("s012_dialogue.bnk", "English(US)", true),
       "/nowhere/soundbanks/English(US)/s012_dialogue.bnk"},
      {named("a.bnk", "", true), "/nowhere/soundbanks/a.bnk"},
      {named("a.bnk", "French", false), "/nowhere/soundbanks/a.bnk"},
      {byId(1234, FileKind::Bank), "/nowhere/soundbanks/1234.bnk"},
      {byId(4294967295u, FileKind::Media, "French", true), "/nowhere/soundbanks/French/4294967295.wem"},
  };
  for (const Case& entry : cases) {
    std::string path;
    ASSERT_TRUE(folder.resolve(entry.request, path)) << entry.expected;
    EXPECT_EQ(path, entry.expected);
  }
}

TEST(FolderFileHookTest, RefusesOverlongFoldersAndPaths) {
  FolderFileHook folder;
  const std::string base = fs::temp_directory_path().string();
  ASSERT_EQ(folder.setBasePath(base), Result::Success);
  // 259 is the limit of folder + language + 3.
  EXPECT_EQ(folder.setBasePath(std::string(250, 'x'), "English(US)"), Result::InvalidParameter);
  // 250 characters, 11 for the language and 3 make 264, which is over 259. The refused call leaves
  // the earlier base folder in force.
  EXPECT_EQ(folder.basePath(), base + "/");
  // Sized so that base and name together reach kMaxPathLength exactly, which is already too long;
  // one character less is accepted.
  const std::string longName(FolderFileHook::kMaxPathLength - folder.basePath().size(), 'n');
  std::string path = "unchanged";
  EXPECT_FALSE(folder.resolve(named(longName), path));
  // A refusal must not touch the caller's string.
  EXPECT_EQ(path, "unchanged");
  EXPECT_TRUE(folder.resolve(named(longName.substr(1)), path));
}

TEST_F(SoundEngineTest, SyncLoadReturnsBankIdAndAnswersAlreadyLoaded) {
  BankId id = 0;
  EXPECT_EQ(engine.loadBank("sfx.bnk", id), Result::Success);
  EXPECT_EQ(id, bankIdFromFileName("sfx.bnk"));
  EXPECT_TRUE(engine.isBankLoaded("sfx.bnk"));
  EXPECT_EQ(engine.loadBank("sfx.bnk", id), Result::BankAlreadyLoaded);
  // One unload is enough after two load calls: a load answered with BankAlreadyLoaded adds no
  // count that would have to be released.
  EXPECT_EQ(engine.unloadBank("sfx.bnk"), Result::Success);
  EXPECT_FALSE(engine.isBankLoaded("sfx.bnk"));
  EXPECT_EQ(engine.unloadBank("sfx.bnk"), Result::IdNotFound);
}

TEST_F(SoundEngineTest, LoadFailsForMissingOrInvalidBanks) {
  struct Case {
    const char* fileName;
    Result expected;
  };
  // FileNotFound covers a missing bank as well as a missing media file that a good bank names.
  // InvalidFile covers content that cannot be read, again for either.
  const Case cases[] = {
      {"absent.bnk", Result::FileNotFound},
      {"broken.bnk", Result::InvalidFile},
      {"unknown_sound.bnk", Result::InvalidFile},
      {"missing_media.bnk", Result::FileNotFound},
      {"undecodable_media.bnk", Result::InvalidFile},
  };
  for (const Case& entry : cases) {
    BankId id = 0;
    EXPECT_EQ(engine.loadBank(entry.fileName, id), entry.expected) << entry.fileName;
    // A bank that fails part way, for instance at its media, must not stay behind half loaded.
    EXPECT_FALSE(engine.isBankLoaded(entry.fileName)) << entry.fileName;
  }
}

TEST_F(SoundEngineTest, AsyncRequestsCompleteInOrderOnceEachAndNeverInsideTheCall) {
  struct Completion {
    BankId bankId;
    Result result;
    bool onCallerThread;
    bool duringCall;
  };
  std::mutex mutex;
  std::vector<Completion> completions;
  std::atomic<bool> inCall{false};
  const auto caller = std::this_thread::get_id();
  // Runs on the engine's thread, so it takes the lock before touching the list and reads inCall,
  // which is atomic. It notes the facts and leaves the checks to the test's thread.
  auto record = [&](BankId bankId, Result result) {
    std::lock_guard lock(mutex);
    completions.push_back({bankId, result, std::this_thread::get_id() == caller, inCall.load()});
  };
  // "sfx.bnk" appears twice so that the second request meets a bank the first has loaded, and the
  // failures in between show that the queue goes on after an error.
  const char* requests[] = {"Init.bnk", "absent.bnk", "sfx.bnk", "broken.bnk", "sfx.bnk"};
  for (const char* name : requests) {
    BankId id = 0;
    inCall = true;
    EXPECT_EQ(engine.loadBankAsync(name, record, id), Result::Success);
    inCall = false;
    // The id is derived from the name, so it is known when the call returns, even for a file that
    // does not exist.
    EXPECT_EQ(id, bankIdFromFileName(name));
  }
  inCall = true;
  EXPECT_EQ(engine.unloadBankAsync("Init.bnk", record), Result::Success);
  inCall = false;
  // The bank thread serves requests in order: a synchronous request returns
  // only after every earlier one has completed.
  BankId id = 0;
  EXPECT_EQ(engine.loadBank("sfx.bnk", id), Result::BankAlreadyLoaded);

  std::lock_guard lock(mutex);
  // In the order of the requests, with the unload of Init.bnk last: its callback carries the
  // bank's id too.
  const std::vector<std::pair<const char*, Result>> expected = {
      {"Init.bnk", Result::Success},  {"absent.bnk", Result::FileNotFound},
      {"sfx.bnk", Result::Success},   {"broken.bnk", Result::InvalidFile},
      {"sfx.bnk", Result::BankAlreadyLoaded}, {"Init.bnk", Result::Success},
  };
  ASSERT_EQ(completions.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(completions[i].bankId, bankIdFromFileName(expected[i].first)) << i;
    EXPECT_EQ(completions[i].result, expected[i].second) << i;
    EXPECT_FALSE(completions[i].onCallerThread) << i;
    EXPECT_FALSE(completions[i].duringCall) << i;
  }
  EXPECT_FALSE(engine.isBankLoaded("Init.bnk"));
}

TEST_F(SoundEngineTest, QueuedAsyncRequestsStillCompleteWhenTheKitStops) {
  std::atomic<int> calls{0};
  BankId id = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(engine.loadBankAsync("sfx.bnk", [&](BankId, Result) { ++calls; }, id), Result::Success);
  }
  // The callbacks refer to locals of this test, so none may come after term returns. Only their
  // number is checked, because the stop may affect their results.
  engine.term();
  EXPECT_EQ(calls.load(), 3);
}

TEST_F(SoundEngineTest, RequestsBeforeInitFailWithoutCallback) {
  // A second engine that is never started; the fixture's own is already running.
  SoundEngine stopped;
  bool called = false;
  BankId id = 0;
  EXPECT_EQ(stopped.loadBankAsync("sfx.bnk", [&](BankId, Result) { called = true; }, id),
            Result::NotInitialized);
  EXPECT_EQ(stopped.loadBank("sfx.bnk", id), Result::NotInitialized);
  EXPECT_EQ(stopped.postEvent("Play_Tone", kListener), kInvalidPlayingId);
  // A refused request answers through its return value alone, so a caller is not told of the
  // failure twice.
  EXPECT_FALSE(called);
}

TEST_F(SoundEngineTest, PostedEventPlaysIntoTheMix) {
  loadStandardBanks();
  EXPECT_FLOAT_EQ(mixPeak(), 0.0f);
  const PlayingId playing = engine.postEvent("Play_Tone", kListener, kEnablePlayPosition);
  ASSERT_NE(playing, kInvalidPlayingId);
  EXPECT_FLOAT_EQ(mixPeak(), 0.0f) << "sounds start at the next renderAudio";
  engine.renderAudio();
  // The file's amplitude of 0.5 comes through unchanged, as both parameters are at defaults that
  // map to a factor of 1.
  EXPECT_NEAR(mixPeak(), 0.5f, 0.01f);
}

TEST_F(SoundEngineTest, PostingUnknownEventsOrOnUnknownObjectsGivesZero) {
  loadStandardBanks();
  EXPECT_EQ(engine.postEvent("Play_Nothing", kListener), kInvalidPlayingId);
  EXPECT_EQ(engine.postEvent("Play_Tone", 999), kInvalidPlayingId);
  EXPECT_EQ(engine.postEvent("Play_Tone", kInvalidGameObject), kInvalidPlayingId);
  EXPECT_EQ(engine.postEventById(soundId("Play_Nothing"), kListener), kInvalidPlayingId);
  // The id of the upper-case name is the same, because hashing ignores case.
  EXPECT_NE(engine.postEventById(soundId("PLAY_TONE"), kListener), kInvalidPlayingId);
  EXPECT_EQ(engine.unloadBank("sfx.bnk"), Result::Success);
  // Unloading a bank takes its events away as well.
  EXPECT_EQ(engine.postEvent("Play_Tone", kListener), kInvalidPlayingId);
}

TEST_F(SoundEngineTest, StopPlayingIdSilencesAndEndsTheEventOnce) {
  loadStandardBanks();
  std::vector<PlayingId> ended;
  // The test relies on end callbacks coming from its own renderAudio calls, so the list has no
  // lock.
  auto onEnd = [&](PlayingId id, SoundId eventId, GameObjectId object) {
    EXPECT_EQ(eventId, soundId("Play_Loop"));
    EXPECT_EQ(object, kEmitter);
    ended.push_back(id);
  };
  const PlayingId loop = engine.postEvent("Play_Loop", kEmitter, 0, onEnd);
  const PlayingId other = engine.postEvent("Play_Tone", kListener);
  engine.renderAudio();
  // Two tones sound together and add up, so only a lower bound is checked.
  EXPECT_GT(mixPeak(), 0.4f);

  engine.stopPlayingId(loop);
  engine.stopPlayingId(12345);  // unknown ids are ignored
  uint32_t count = 0;
  // The stopped id is forgotten at once, although its end callback is still to come.
  EXPECT_EQ(engine.getSourcePlayPositions(loop, nullptr, count), Result::IdNotFound);
  EXPECT_TRUE(ended.empty()) << "the end callback waits for renderAudio";
  engine.renderAudio();
  EXPECT_EQ(ended, std::vector<PlayingId>{loop});
  engine.stopPlayingId(other);
  // Two further renders would expose a callback delivered again for the loop that has already
  // ended.
  engine.renderAudio();
  engine.renderAudio();
  EXPECT_EQ(ended, std::vector<PlayingId>{loop});
  EXPECT_FLOAT_EQ(mixPeak(), 0.0f);
}

TEST_F(SoundEngineTest, StopActionStopsEveryInstanceOfItsEvent) {
  loadStandardBanks();
  const PlayingId first = engine.postEvent("Play_Loop", kEmitter);
  const PlayingId second = engine.postEvent("Play_Loop", kListener);
  engine.renderAudio();
  // Posted on kListener, the stop also reaches the instance on kEmitter: the action is not tied to
  // the object it was posted on. The post gets an id of its own even though it plays nothing.
  EXPECT_NE(engine.postEvent("Stop_Loop", kListener), kInvalidPlayingId);
  engine.renderAudio();
  uint32_t count = 0;
  EXPECT_EQ(engine.getSourcePlayPositions(first, nullptr, count), Result::IdNotFound);
  EXPECT_EQ(engine.getSourcePlayPositions(second, nullptr, count), Result::IdNotFound);
  EXPECT_FLOAT_EQ(mixPeak(), 0.0f);
}

TEST_F(SoundEngineTest, OneShotEndsOnItsOwnAndCallsBackOnce) {
  loadStandardBanks();
  int calls = 0;
  const PlayingId playing =
      engine.postEvent("Play_Silence", kListener, 0, [&](PlayingId, SoundId, GameObjectId) { ++calls; });
  engine.renderAudio();
  mixPeak(kRate / 5);  // 200 ms of a 100 ms sound
  uint32_t count = 0;
  // The sound has run out, but its id stays known until the next renderAudio collects it.
  EXPECT_EQ(engine.getSourcePlayPositions(playing, nullptr, count), Result::Success);
  engine.renderAudio();
  // The second render shows that the callback is not repeated.
  engine.renderAudio();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(engine.getSourcePlayPositions(playing, nullptr, count), Result::IdNotFound);
}

TEST_F(SoundEngineTest, EventsWithoutSoundsEndAtTheNextRender) {
  loadStandardBanks();
  int calls = 0;
  const PlayingId playing =
      engine.postEvent("Enter_Night", kListener, 0, [&](PlayingId, SoundId, GameObjectId) { ++calls; });
  EXPECT_NE(playing, kInvalidPlayingId);
  // The state changes within the post itself; only the end callback waits for renderAudio.
  EXPECT_EQ(engine.currentState("time"), "night");
  EXPECT_EQ(calls, 0);
  engine.renderAudio();
  EXPECT_EQ(calls, 1);
}

TEST_F(SoundEngineTest, PauseAllHoldsEverySoundAndResumeAllContinues) {
  loadStandardBanks();
  const PlayingId playing = engine.postEvent("Play_Loop", kEmitter);
  engine.renderAudio();
  mixPeak(kRate / 10);
  ASSERT_NE(engine.postEvent("Pause_All", kListener), kInvalidPlayingId);
  engine.renderAudio();
  EXPECT_FLOAT_EQ(mixPeak(), 0.0f);
  int32_t pausedAt = 0;
  ASSERT_EQ(engine.getSourcePlayPosition(playing, pausedAt, false), Result::Success);
  // 100 ms were mixed before the pause; the silent block mixed after it must not count.
  EXPECT_EQ(pausedAt, 100);
  mixPeak();
  int32_t stillAt = 0;
  engine.getSourcePlayPosition(playing, stillAt, false);
  EXPECT_EQ(stillAt, pausedAt);

  ASSERT_NE(engine.postEvent("Resume_All", kListener), kInvalidPlayingId);
  engine.renderAudio();
  EXPECT_GT(mixPeak(kRate / 10), 0.4f);
  int32_t resumedAt = 0;
  engine.getSourcePlayPosition(playing, resumedAt, false);
  // 100 ms from before the pause and 100 ms since the resume. The two blocks mixed while paused,
  // also 100 ms each, add nothing.
  EXPECT_EQ(resumedAt, 200);
}

TEST_F(SoundEngineTest, ParameterByNameAndByIdScaleVolumeThroughTheCurve) {
  loadStandardBanks();
  engine.postEvent("Play_Loop", kListener);
  engine.renderAudio();
  EXPECT_NEAR(mixPeak(), 0.5f, 0.01f);  // default 100 maps to gain 1

  struct Case {
    float value;
    float expectedPeak;
  };
  // The peak is 0.5 times value / 100, so 25 gives 0.125. Values out of range are accepted and
  // held at the ends: 400 acts as 100 and -3 as 0.
  const Case cases[] = {{50.0f, 0.25f}, {0.0f, 0.0f}, {25.0f, 0.125f}, {400.0f, 0.5f}, {-3.0f, 0.0f}};
  for (const Case& entry : cases) {
    EXPECT_EQ(engine.setRtpcValue("toneVolume", entry.value), Result::Success);
    engine.renderAudio();
    EXPECT_NEAR(mixPeak(), entry.expectedPeak, 0.01f) << "by name " << entry.value;
    EXPECT_EQ(engine.setRtpcValueById(soundId("TONEVOLUME"), entry.value), Result::Success);
    engine.renderAudio();
    EXPECT_NEAR(mixPeak(), entry.expectedPeak, 0.01f) << "by id " << entry.value;
  }
}

TEST_F(SoundEngineTest, ParameterOnAGameObjectOverridesTheGlobalValue) {
  loadStandardBanks();
  // Sets the value for all objects to silence, so that whatever is heard later comes from the
  // object's own value.
  engine.setRtpcValue("toneVolume", 0.0f);
  const PlayingId onEmitter = engine.postEvent("Play_Loop", kEmitter);
  engine.renderAudio();
  EXPECT_FLOAT_EQ(mixPeak(), 0.0f);
  EXPECT_EQ(engine.setRtpcValue("toneVolume", 50.0f, kEmitter), Result::Success);
  engine.renderAudio();
  EXPECT_NEAR(mixPeak(), 0.25f, 0.01f);
  engine.postEvent("Play_Loop", kListener);  // follows the global 0
  engine.renderAudio();
  // The second loop plays at gain 0 and adds nothing. Had it taken the emitter's 50, the peak
  // would have risen.
  EXPECT_NEAR(mixPeak(), 0.25f, 0.01f);
  engine.stopPlayingId(onEmitter);
  engine.renderAudio();
  // Only the loop on kListener is left now, still silent under the global value.
  EXPECT_FLOAT_EQ(mixPeak(), 0.0f);
  EXPECT_EQ(engine.setRtpcValue("toneVolume", 1.0f, 999), Result::IdNotFound);
}

TEST_F(SoundEngineTest, ParameterWithAFixedIdDrivesPitch) {
  loadStandardBanks();
  const PlayingId playing = engine.postEvent("Play_Tone", kListener);
  engine.renderAudio();
  mixPeak(kRate / 10);
  int32_t position = 0;
  engine.getSourcePlayPosition(playing, position, false);
  EXPECT_EQ(position, 100);
  EXPECT_EQ(engine.setRtpcValueById(kClipParameterId, 2.0f, kListener), Result::Success);
  engine.renderAudio();
  mixPeak(kRate / 10);  // twice the speed: 200 ms of media in 100 ms
  engine.getSourcePlayPosition(playing, position, false);
  // 100 ms at normal speed and 200 ms at double speed.
  EXPECT_EQ(position, 300);
  engine.setRtpcValueById(kClipParameterId, 2.0f, kEmitter);  // another object: no change
  engine.renderAudio();
  mixPeak(kRate / 10);
  engine.getSourcePlayPosition(playing, position, false);
  // The speed stays at 2, so another 100 ms of output adds 200 ms of media to the 300.
  EXPECT_EQ(position, 500);
}

TEST_F(SoundEngineTest, PlayingPositionFollowsMixedFramesAndSeeks) {
  loadStandardBanks();
  const PlayingId playing = engine.postEvent("Play_Two", kListener, kEnablePlayPosition);
  int32_t position = -1;
  ASSERT_EQ(engine.getSourcePlayPosition(playing, position), Result::Success);
  EXPECT_EQ(position, 0) << "a source waiting to start is at its start";
  engine.renderAudio();
  mixPeak(kRate / 4);
  EXPECT_EQ(engine.getSourcePlayPosition(playing, position), Result::Success);
  // 12000 frames are 250 ms. This is the tone's position; the silence, started by the same event,
  // has already run out.
  EXPECT_EQ(position, 250);
  // Without a device the position is not extrapolated: it is what was mixed.
  EXPECT_EQ(engine.getSourcePlayPosition(playing, position, false), Result::Success);
  EXPECT_EQ(position, 250);

  SourcePosition sources[4];
  // Carries the array's capacity in and the number of sources out, so it has to be set again
  // before each call.
  uint32_t count = 4;
  ASSERT_EQ(engine.getSourcePlayPositions(playing, sources, count), Result::Success);
  ASSERT_EQ(count, 2u);  // the 100 ms silence has not been collected yet
  EXPECT_EQ(sources[0].soundId, soundId("tone"));
  EXPECT_EQ(sources[0].durationMs, 1000);
  engine.renderAudio();
  count = 0;
  // With no array and a count of 0 the call only asks how many sources there are: one, now that
  // renderAudio has collected the silence.
  ASSERT_EQ(engine.getSourcePlayPositions(playing, nullptr, count), Result::Success);
  EXPECT_EQ(count, 1u);

  EXPECT_EQ(engine.seekOnEvent("Play_Two", kListener, 600, playing), Result::Success);
  engine.getSourcePlayPosition(playing, position, false);
  EXPECT_EQ(position, 600) << "a sought source reports its new place at once";
  engine.renderAudio();
  mixPeak(kRate / 10);
  engine.getSourcePlayPosition(playing, position, false);
  // Playback continues from the place sought: 600 and 100 ms more.
  EXPECT_EQ(position, 700);

  EXPECT_EQ(engine.seekOnEvent("Play_Two", kEmitter, 0), Result::IdNotFound);
  // The playing id must belong to the named event: this one is valid but came from Play_Two.
  EXPECT_EQ(engine.seekOnEvent("Play_Tone", kListener, 0, playing), Result::IdNotFound);
  // No playing id is given, so the seek applies to the event's instances on that object. 5000 ms
  // lies past the tone's 1000, yet the call itself succeeds.
  EXPECT_EQ(engine.seekOnEventById(soundId("Play_Two"), kListener, 5000), Result::Success);
  engine.renderAudio();
  EXPECT_EQ(engine.getSourcePlayPosition(playing, position), Result::IdNotFound)
      << "a one-shot sought past its end has ended";
}

TEST_F(SoundEngineTest, LoopingSoundWrapsAndLowerRateMediaIsResampled) {
  loadStandardBanks();
  const PlayingId loop = engine.postEvent("Play_Loop", kListener);
  const PlayingId slow = engine.postEvent("Play_Slow", kListener);
  engine.renderAudio();
  // 1250 ms in all: the one-second loop wraps to 250, while the one-shot stays at its end and can
  // still be asked about, as no renderAudio has collected it.
  for (int i = 0; i < 5; ++i) mixPeak(kRate / 4);
  int32_t position = 0;
  ASSERT_EQ(engine.getSourcePlayPosition(loop, position, false), Result::Success);
  EXPECT_EQ(position, 250);
  ASSERT_EQ(engine.getSourcePlayPosition(slow, position, false), Result::Success);
  EXPECT_NEAR(position, 999, 1) << "1 s of 24 kHz media lasts 1 s at 48 kHz";
  EXPECT_EQ(engine.seekOnEvent("Play_Loop", kListener, 2300, loop), Result::Success);
  engine.getSourcePlayPosition(loop, position, false);
  // A seek past the end of a loop wraps round: 2300 less two full seconds leaves 300.
  EXPECT_EQ(position, 300);
}

TEST_F(SoundEngineTest, LanguageSpecificBanksAndMediaResolveThroughTheHook) {
  EXPECT_EQ(engine.currentLanguage(), "");
  // Set before the load, since the language decides which folder the bank and its localized media
  // come from.
  EXPECT_EQ(engine.setCurrentLanguage("French"), Result::Success);
  EXPECT_EQ(engine.currentLanguage(), "French");
  BankId id = 0;
  ASSERT_EQ(engine.loadBank("s012_dialogue.bnk", id), Result::Success);
  ASSERT_EQ(engine.loadBank("sfx.bnk", id), Result::Success);  // found in the base folder
  EXPECT_NE(engine.postEvent("Play_Line_French", kListener), kInvalidPlayingId);
  EXPECT_EQ(engine.postEvent("Play_Line_English", kListener), kInvalidPlayingId);
  {
    std::lock_guard lock(hook.mutex);
    const std::string base = hook.folder.basePath();
    // A bank is asked for in the language folder first; sfx.bnk is not there, so a second request
    // goes to the base folder. Of the media only the localized line.wav is sought under French,
    // the others go straight to the base, in the order the bank lists them.
    const std::vector<std::string> expected = {
        base + "French/s012_dialogue.bnk", base + "French/line.wav",
        base + "French/sfx.bnk", base + "sfx.bnk",
        base + "tone.wav", base + "tone24k.wav", base + "silence.wav"};
    EXPECT_EQ(hook.paths, expected);
  }

  // Both languages' banks have the same id, so the French one has to go before the English one can
  // load.
  ASSERT_EQ(engine.unloadBank("s012_dialogue.bnk"), Result::Success);
  engine.setCurrentLanguage("English(US)");
  ASSERT_EQ(engine.loadBank("s012_dialogue.bnk", id), Result::Success);
  EXPECT_NE(engine.postEvent("Play_Line_English", kListener), kInvalidPlayingId);
  EXPECT_EQ(engine.postEvent("Play_Line_French", kListener), kInvalidPlayingId);
}

TEST_F(SoundEngineTest, BanksFailWithoutAFileHook) {
  // Without a hook no name can be turned into a path, and the load reports a missing file.
  engine.setFileHook(nullptr);
  BankId id = 0;
  EXPECT_EQ(engine.loadBank("sfx.bnk", id), Result::FileNotFound);
}

TEST_F(SoundEngineTest, SuspendSilencesOutputAndHoldsPositionsUntilWakeUp) {
  loadStandardBanks();
  const PlayingId playing = engine.postEvent("Play_Loop", kListener);
  engine.renderAudio();
  mixPeak(kRate / 10);
  EXPECT_EQ(engine.suspend(), Result::Success);
  EXPECT_FLOAT_EQ(mixPeak(), 0.0f);
  int32_t position = 0;
  engine.getSourcePlayPosition(playing, position);
  // The block mixed while suspended was silent and did not move the position on.
  EXPECT_EQ(position, 100);
  EXPECT_EQ(engine.wakeUpFromSuspend(), Result::Success);
  EXPECT_GT(mixPeak(kRate / 10), 0.4f);
  engine.getSourcePlayPosition(playing, position, false);
  // Playback resumes where it stopped: 100 ms before the suspension and 100 after it.
  EXPECT_EQ(position, 200);
}

TEST_F(SoundEngineTest, GameObjectsAndListenersNeedValidIds) {
  EXPECT_EQ(engine.registerGameObject(kInvalidGameObject, "none"), Result::InvalidParameter);
  const GameObjectId unknown[] = {555};
  EXPECT_EQ(engine.setDefaultListeners(unknown), Result::InvalidParameter);
  // The refused call leaves the listener set by the fixture in place.
  EXPECT_EQ(engine.defaultListeners(), std::vector<GameObjectId>{kListener});
}

TEST(SoundEngineDevice, OpensTheDummyAudioDriverAndPlays) {
  // SDL's dummy driver accepts audio without any hardware. The variable must be set before init,
  // when the audio system picks its driver.
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
  SoundEngine engine;
  ASSERT_EQ(engine.init(), Result::Success) << SDL_GetError();
  EXPECT_EQ(engine.init(), Result::Fail) << "started once only";
  EXPECT_EQ(engine.registerGameObject(1, "defaultListener"), Result::Success);
  EXPECT_EQ(engine.renderAudio(), Result::Success);
  EXPECT_EQ(engine.suspend(), Result::Success);
  EXPECT_EQ(engine.wakeUpFromSuspend(), Result::Success);
  engine.term();
  EXPECT_FALSE(engine.isInitialized());
  // After term, calls answer NotInitialized as they do before init.
  EXPECT_EQ(engine.renderAudio(), Result::NotInitialized);
}

TEST(SoundEngineDevice, WithoutAnAudioOutputStartsSilent) {
  const char* previous = std::getenv("SDL_AUDIODRIVER");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string kept = previous != nullptr ? previous : "";
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no_such_audio_driver", 1), 0);
  SoundEngine engine;
  // Having no output is not a failure: the engine starts and its calls still work, and only
  // hasOutputDevice tells the difference.
  EXPECT_EQ(engine.init(), Result::Success);
  EXPECT_TRUE(engine.isInitialized());
  EXPECT_FALSE(engine.hasOutputDevice());
  EXPECT_EQ(engine.registerGameObject(1, "defaultListener"), Result::Success);
  EXPECT_EQ(engine.renderAudio(), Result::Success);
  engine.term();
  // An unset variable is removed again and not set to an empty string, which is a different state
  // for later tests.
  if (previous != nullptr) {
    setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
}

}  // namespace
}  // namespace bm::sound
