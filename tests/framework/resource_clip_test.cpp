/*
 * Loads clips through the resource manager with fake players, and checks how a description becomes
 * an id, which path and frames the player opens, and how the player's state reaches the resource.
 * The fixture installs a factory whose players record their calls in one log per test. A typical
 * test loads a clip, sets a field on its fake player, runs the manager's update, then reads flags,
 * counters and log. The data folder is a temporary one, so sibling files exist only where a test
 * creates them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/clip_resource.h"
#include "framework/murmur_hash.h"
#include "framework/resource_manager.h"
#include "media/video_player.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

// What the fake players were asked, shared by every fake of a test.
struct PlayerLog {
  std::vector<std::string> calls;
  std::string openedPath;
  uint32_t openFlags = 0;
  int created = 0;
  int destroyed = 0;
  // Every fake's open returns this, so a test clears it before loading to act out a player that
  // cannot open.
  bool openSucceeds = true;
};
// The factory functions carry no state of their own, so they and the fakes reach the log through
// this pointer. It must be set whenever a fake is created, configured, opened or destroyed.
PlayerLog* g_playerLog = nullptr;

// Does nothing by itself: queries return fixed values and unlogged commands are ignored. Readiness
// and failure change only when a test sets the two public fields, which keeps each manager update
// predictable.
class FakeVideoPlayer : public VideoPlayer {
 public:
  bool ready = false;
  bool error = false;

  bool open(const char* path, uint32_t flags) override {
    g_playerLog->calls.push_back("open");
    g_playerLog->openedPath = path;
    g_playerLog->openFlags = flags;
    return g_playerLog->openSucceeds;
  }
  void update() override {}
  void close() override {}
  bool stepFrame() override { return false; }
  void stop() override {}
  bool isPaused() override { return false; }
  bool isReady() override { return ready; }
  bool isPlaying() override { return false; }
  bool hasError() override { return error; }
  bool isStarted() override { return false; }
  float getWidth() override { return 0; }
  float getHeight() override { return 0; }
  float getProgress() override { return 0; }
  float getCurrentTime() override { return 0; }
  float getPlaybackRate() override { return 1; }
  float getDuration() override { return 0; }
  int32_t getStartFrame() override { return 0; }
  int32_t getEndFrame() override { return 0; }
  int32_t getCurrentFrame() override { return 0; }
  int32_t getFrameCount() override { return 0; }
  int32_t getLoopMode() override { return 0; }
  void setPaused(bool) override {}
  void seekNormalised(float) override {}
  void setLoopMode(int32_t mode) override { g_playerLog->calls.push_back("setLoopMode " + std::to_string(mode)); }
  void setPlaybackRate(float) override {}
  void seekToFrame(int32_t) override {}
  // Cut to a whole number, so 12.0f is logged as "setStartPosition 12" without the six decimals
  // std::to_string gives a float.
  void setStartPosition(float position) override {
    g_playerLog->calls.push_back("setStartPosition " + std::to_string(int(position)));
  }
  void setStartFrame(int32_t frame) override { g_playerLog->calls.push_back("setStartFrame " + std::to_string(frame)); }
  void setEndFrame(int32_t frame) override { g_playerLog->calls.push_back("setEndFrame " + std::to_string(frame)); }
  void setLoopRange(int32_t first, int32_t last) override {
    g_playerLog->calls.push_back("setLoopRange " + std::to_string(first) + " " + std::to_string(last));
  }
};

VideoPlayer* createFakePlayer() {
  ++g_playerLog->created;
  return new FakeVideoPlayer();
}
void destroyFakePlayer(VideoPlayer* player) {
  ++g_playerLog->destroyed;
  delete player;
}

// Gives a test the fake behind a clip. The cast holds because the fixture's factory creates
// nothing but FakeVideoPlayer. The result is null when there is no payload or the payload has no
// player.
FakeVideoPlayer* playerOf(const ResourceRef<fv::Clip_t*>& clip) {
  return clip.payload() != nullptr ? static_cast<FakeVideoPlayer*>(clip.payload()->player) : nullptr;
}

fv::ClipDesc clipNamed(const std::string& name) {
  fv::ClipDesc desc;
  desc.name = name;
  return desc;
}

class ClipResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_playerLog = &players;
    setClipPlayerFactory({&createFakePlayer, &destroyFakePlayer});
    m_previousDataFolder = getDataFolder();
    setDataFolder(folder.path());
    config = createManagerInstance<AppConfig>();
    // Names the registry group used for clip lookups, which is why the tests list their entries
    // under "high".
    config->document()["video_level"] = "high";
    manager = createResourceManager();
  }
  void TearDown() override {
    // Shutdown runs while the log is still reachable, because destroying a player counts through
    // g_playerLog; clearing that pointer first would dereference null.
    manager->shutdown();
    destroyResourceManager();
    destroyManagerInstance<AppConfig>();
    setDataFolder(m_previousDataFolder);
    setClipPlayerFactory({});
    g_playerLog = nullptr;
  }

  // The content is a dummy byte, since only the file's existence matters. A failed assertion here
  // ends this helper, not the calling test.
  void touch(const std::string& relative) {
    const std::string path = folder / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(writeFile(path, "x", 1, kPathUnchanged));
  }
  void useRegistry(const char* text) { manager->registryTable().setDocument(nlohmann::json::parse(text)); }

  test::TempFolder folder;
  PlayerLog players;
  AppConfig* config = nullptr;
  ResourceManager* manager = nullptr;

 private:
  std::string m_previousDataFolder;
};

TEST(ClipResourceId, AbcWithDefaultFieldsHasTheKnownId) {
  EXPECT_EQ(clipResourceId(clipNamed("abc")), 0x2f36b9e5u);
}

// Feeds the default fields by hand in the order the id uses them. The name arrives as one byte and
// then two, so the hash must not depend on how its input is cut.
TEST(ClipResourceId, NameSplitAcrossAddCallsGivesTheSameId) {
  MurmurHash2A hash;
  hash.add("a", 1);
  hash.add("bc", 2);
  hash.addInt(0);
  hash.addInt(0);
  hash.addInt(-1);
  hash.addInt(-1);
  hash.addFloat(-1.0f);
  hash.addInt(0);
  hash.addFloat(1.0f);
  hash.addInt(-1);
  hash.addInt(-1);
  EXPECT_EQ(hash.end(), 0x2f36b9e5u);
}

// Descriptions that differ only in unhashed fields share an id, and so a resource; a change of
// layer or start alpha separates them.
TEST(ClipResourceId, TextAndCameraSettingsAreNotHashedButLayerAndStartAlphaAre) {
  const fv::ClipDesc base = clipNamed("s001/s001_0010_a.mp4");
  fv::ClipDesc sameId = base;
  sameId.text = "other text";
  sameId.parallaxX = 0.5f;
  sameId.shakeRotationSpeed = 2.0f;
  sameId.cameraFlags = 3;
  EXPECT_EQ(clipResourceId(sameId), clipResourceId(base));

  fv::ClipDesc otherLayer = base;
  otherLayer.layer = 1;
  fv::ClipDesc otherAlpha = base;
  otherAlpha.startAlpha = 0.5f;
  EXPECT_NE(clipResourceId(otherLayer), clipResourceId(base));
  EXPECT_NE(clipResourceId(otherAlpha), clipResourceId(base));
}

// Compares the whole call list, so an extra, missing or reordered call fails too, as does a
// setting that arrives after open.
TEST_F(ClipResourceTest, LoadConfiguresThePlayerBeforeOpeningIt) {
  fv::ClipDesc desc = clipNamed("data/videos/s001_0010.mp4");
  desc.scrubStartFrame = 12.0f;
  desc.startFrame = 3;
  desc.endFrame = 40;
  desc.loopMode = 1;
  desc.loopStartFrame = 10;
  desc.loopEndFrame = 20;
  ResourceRef<fv::Clip_t*> clip = manager->loadClip(desc);
  ASSERT_TRUE(clip);
  EXPECT_EQ(players.calls, (std::vector<std::string> {"setStartPosition 12", "setStartFrame 3", "setEndFrame 40",
                                                      "setLoopMode 1", "setLoopRange 10 20", "open"}));
  EXPECT_EQ(players.openedPath, "data/videos/s001_0010.mp4");
  EXPECT_EQ(players.openFlags, 0u);
  EXPECT_TRUE(clip->hasFlags(kResourcePayloadCreated));
  EXPECT_EQ(clip.payload()->desc->name, desc.name);
}

// Each mapped bit has its own open bit, and the values are not in step: 0x2 becomes 0x20 but 0x4
// becomes 0x10. Bit 0x1 adds nothing. The last case combines 0x16 and expects 0xb0.
TEST_F(ClipResourceTest, DescriptionFlagsBecomeOpenFlags) {
  const struct {
    uint32_t clipFlags;
    uint32_t openFlags;
  } cases[] = {
      {0x2, 0x20}, {0x4, 0x10}, {0x10, 0x80}, {0x1, 0x0}, {0x2 | 0x4 | 0x10, 0x20 | 0x10 | 0x80},
  };
  // The layer is part of the id, so raising it gives every case a new resource and its own open; a
  // shared one would leave the previous case's flags in the log.
  int32_t layer = 0;
  for (const auto& entry : cases) {
    fv::ClipDesc desc = clipNamed("data/videos/flags.mp4");
    desc.flags = entry.clipFlags;
    desc.layer = layer++;  // a fresh id per case
    ASSERT_TRUE(manager->loadClip(desc)) << entry.clipFlags;
    EXPECT_EQ(players.openFlags, entry.openFlags) << entry.clipFlags;
  }
}

// The sibling is found on disk during the load. Its flag goes into the description the resource
// keeps, while the caller's record stays at 0.
TEST_F(ClipResourceTest, AnAlphaSiblingFlagsTheResourcesCopyNotTheCallersRecord) {
  touch("data/videos/colour_alpha.mp4");
  const fv::ClipDesc desc = clipNamed("data/videos/colour.mp4");
  ResourceRef<fv::Clip_t*> clip = manager->loadClip(desc);
  ASSERT_TRUE(clip);
  EXPECT_EQ(players.openFlags, uint32_t(kClipOpenAlphaSibling));
  EXPECT_EQ(clip.payload()->desc->flags & fv::kClipSeparateAlpha, uint32_t(fv::kClipSeparateAlpha));
  EXPECT_EQ(desc.flags, 0u);
  EXPECT_EQ(static_cast<ClipResource*>(clip.get())->files,
            (std::vector<std::string> {"data/videos/colour.mp4", "data/videos/colour_alpha.mp4"}));
}

// A text file beside the clip, with _vstack added to its name, is enough to mark the clip as
// stacked.
TEST_F(ClipResourceTest, AStackedSiblingAddsTheStackedOpenFlag) {
  touch("data/videos/stacked_vstack.txt");
  ASSERT_TRUE(manager->loadClip(clipNamed("data/videos/stacked.mp4")));
  EXPECT_EQ(players.openFlags, uint32_t(kClipOpenStacked));
}

TEST_F(ClipResourceTest, EqualDescriptionsShareOneResource) {
  fv::ClipDesc desc = clipNamed("data/videos/a.mp4");
  ResourceRef<fv::Clip_t*> first = manager->loadClip(desc);
  desc.text = "different text";
  ResourceRef<fv::Clip_t*> second = manager->loadClip(desc);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(players.created, 1);
}

// The player already exists when open returns false, so the load must destroy it and drop the
// resource before returning an empty reference.
TEST_F(ClipResourceTest, APlayerThatDoesNotOpenGivesNullAndLeavesNothing) {
  players.openSucceeds = false;
  EXPECT_FALSE(manager->loadClip(clipNamed("data/videos/broken.mp4")));
  EXPECT_EQ(players.destroyed, 1);
  EXPECT_EQ(manager->resourceCount(), 0u);
}

TEST_F(ClipResourceTest, PollMarksReadyAndFailedFromThePlayer) {
  ResourceRef<fv::Clip_t*> clip = manager->loadClip(clipNamed("data/videos/a.mp4"));
  manager->update();
  EXPECT_FALSE(clip->isSettled());
  playerOf(clip)->ready = true;
  manager->update();
  EXPECT_TRUE(clip->hasFlags(kResourceReady));

  ResourceRef<fv::Clip_t*> broken = manager->loadClip(clipNamed("data/videos/b.mp4"));
  playerOf(broken)->error = true;
  // No update runs after error is set, so the wait itself must notice the failure and end with
  // false.
  EXPECT_FALSE(manager->waitForResource(*broken.get()));
  EXPECT_TRUE(broken->hasFlags(kResourceFailed));
}

// A failed resource must not answer later loads of the same id, or one error would be permanent.
TEST_F(ClipResourceTest, AFailedClipIsRebuiltByTheNextLoad) {
  const fv::ClipDesc desc = clipNamed("data/videos/a.mp4");
  ResourceRef<fv::Clip_t*> failed = manager->loadClip(desc);
  playerOf(failed)->error = true;
  manager->update();
  failed.release();

  ResourceRef<fv::Clip_t*> rebuilt = manager->loadClip(desc);
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(rebuilt->hasFlags(kResourceFailed));
  EXPECT_EQ(players.created, 2);
  EXPECT_EQ(players.destroyed, 1);
  EXPECT_EQ(manager->resourceCount(), 1u);
}

TEST_F(ClipResourceTest, AFailedClipStillHeldElsewhereIsNotFreedUnderItsHolder) {
  const fv::ClipDesc desc = clipNamed("data/videos/a.mp4");
  ResourceRef<fv::Clip_t*> holder = manager->loadClip(desc);
  playerOf(holder)->error = true;
  manager->update();

  // The failed clip is still referenced, so the load builds a second resource beside it and leaves
  // the old payload and player alone. Only after holder lets go may an update destroy the old
  // player.
  ResourceRef<fv::Clip_t*> rebuilt = manager->loadClip(desc);
  EXPECT_NE(rebuilt.get(), holder.get());
  EXPECT_EQ(players.destroyed, 0);
  EXPECT_NE(holder.payload(), nullptr);
  holder.release();
  manager->update();
  EXPECT_EQ(players.destroyed, 1);
}

// The extension check is case-sensitive, so ".MP4" does not count. The payload exists without a
// player, so code using it must check for null, and an update does not mark the clip ready.
TEST_F(ClipResourceTest, ANameWithoutMp4GetsAPayloadWithoutPlayer) {
  ResourceRef<fv::Clip_t*> clip = manager->loadClip(clipNamed("data/videos/still.MP4"));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip.payload()->player, nullptr);
  EXPECT_EQ(players.created, 0);
  manager->update();
  EXPECT_FALSE(clip->hasFlags(kResourceReady));
}

// The registry lists packed videos by bare file name, while the clip is named by its full path.
// Name and frames are swapped before the id is computed, without touching the caller's record, and
// backslashes in packed_file become forward slashes.
TEST_F(ClipResourceTest, APackedClipTakesThePackedFileNameBeforeItsIdIsComputed) {
  useRegistry(R"({"packed_videos": {"s001_0020_a.mp4":
      {"packed_file": "data\\videos\\s001\\s001_packed.mp4", "start_frame": 0, "end_frame": 89}}})");
  fv::ClipDesc desc = clipNamed("data/videos/s001/s001_0020_a.mp4");
  ResourceRef<fv::Clip_t*> clip = manager->loadClip(desc);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name, "data/videos/s001/s001_packed.mp4");
  EXPECT_EQ(players.openedPath, "data/videos/s001/s001_packed.mp4");
  // With no frames of its own, the clip takes the whole packed range, so its id equals that of a
  // record naming the packed file with frames 0 to 89.
  fv::ClipDesc opened = clipNamed("data/videos/s001/s001_packed.mp4");
  opened.startFrame = 0;
  opened.endFrame = 89;
  EXPECT_EQ(clip->id, clipResourceId(opened));
  EXPECT_EQ(desc.name, "data/videos/s001/s001_0020_a.mp4");

  fv::ClipDesc unpacked = clipNamed("data/videos/s001/s001_0010_a.mp4");
  mapPackedVideo(manager->registry(), unpacked);
  EXPECT_EQ(unpacked.name, "data/videos/s001/s001_0010_a.mp4");
}

// The packed start is added to the clip's frames and the sum is held at the packed end. In the
// range 100 to 189, start 50 becomes 150, while end 500 would give 600 and stops at 189. An unset
// start or end, -1, takes the range's limit, but unset loop frames stay -1.
TEST(PackedClipFrames, TheClipsOwnFramesMoveIntoThePackedFrames) {
  const PackedVideoFrames packed {100, 189};
  struct Case {
    const char* label;
    int32_t start, end, loopStart, loopEnd;
    int32_t expectedStart, expectedEnd, expectedLoopStart, expectedLoopEnd;
  };
  const Case cases[] = {
      {"the whole packed range", -1, -1, -1, -1, 100, 189, -1, -1},
      {"the clip's own frames move into the range", 10, 20, 12, 18, 110, 120, 112, 118},
      {"frames past the range stop at its end", 50, 500, -1, -1, 150, 189, -1, -1},
  };
  for (const Case& c : cases) {
    fv::ClipDesc desc = clipNamed("s001_0020_a.mp4");
    desc.startFrame = c.start;
    desc.endFrame = c.end;
    desc.loopStartFrame = c.loopStart;
    desc.loopEndFrame = c.loopEnd;
    const fv::ClipDesc load = clipDescInPackedFrames(desc, packed);
    EXPECT_EQ(load.startFrame, c.expectedStart) << c.label;
    EXPECT_EQ(load.endFrame, c.expectedEnd) << c.label;
    EXPECT_EQ(load.loopStartFrame, c.expectedLoopStart) << c.label;
    EXPECT_EQ(load.loopEndFrame, c.expectedLoopEnd) << c.label;
    EXPECT_EQ(load.name, desc.name) << c.label;
  }
}

// The script's preload, the node's clip entity and a retry from the
// resource's own description all come with the clip as the script names it
// or as the cache stored it: each must find the one player, opened on the
// clip's frames of the packed file.
TEST_F(ClipResourceTest, APackedClipOpensOnItsOwnFramesAndEveryLoadOfItFindsThatPlayer) {
  useRegistry(R"({"packed_videos": {"s001_0020_a.mp4":
      {"packed_file": "data\\videos\\s001\\s001_packed.mp4", "start_frame": 90, "end_frame": 179}}})");
  fv::ClipDesc desc = clipNamed("data/videos/s001/s001_0020_a.mp4");
  desc.startFrame = 5;
  ResourceRef<fv::Clip_t*> clip = manager->loadClip(desc);
  ASSERT_TRUE(clip);
  EXPECT_EQ(players.openedPath, "data/videos/s001/s001_packed.mp4");
  // The clip's start counts from the packed start, 90 + 5 = 95. Its end was left unset and takes
  // the packed end, 179.
  EXPECT_NE(std::find(players.calls.begin(), players.calls.end(), "setStartFrame 95"), players.calls.end());
  EXPECT_NE(std::find(players.calls.begin(), players.calls.end(), "setEndFrame 179"), players.calls.end());
  EXPECT_EQ(desc.startFrame, 5);

  ResourceRef<fv::Clip_t*> again = manager->loadClip(desc);
  // Copies the description kept by the resource. Loading it must reach the same id, so the offset
  // of 90 must not be added a second time.
  const fv::ClipDesc stored = *clip.payload()->desc;
  ResourceRef<fv::Clip_t*> retried = manager->loadClip(stored);
  EXPECT_EQ(again.get(), clip.get());
  EXPECT_EQ(retried.get(), clip.get());
  EXPECT_EQ(players.created, 1);
}

// Only the disk entry redirects the player to its listed path. For the odr, url and zip kinds, and
// for an unlisted name, the player gets the clip's own name.
TEST_F(ClipResourceTest, TheRegistryDecidesThePathThePlayerOpens) {
  useRegistry(R"({"high": {
      "data/videos/disk.mp4": {"fetch": "disk", "path": "data/videos/high/disk.mp4"},
      "data/videos/odr.mp4": {"fetch": "odr", "path": "odr/odr.mp4", "tag": "t"},
      "data/videos/url.mp4": {"fetch": "url", "search": "data/", "replace": "https://x.invalid/", "level": "high"},
      "data/videos/zip.mp4": {"fetch": "zip"}}})");
  const struct {
    const char* name;
    const char* opened;
  } cases[] = {
      {"data/videos/disk.mp4", "data/videos/high/disk.mp4"},
      {"data/videos/odr.mp4", "data/videos/odr.mp4"},
      {"data/videos/url.mp4", "data/videos/url.mp4"},
      {"data/videos/zip.mp4", "data/videos/zip.mp4"},
      {"data/videos/unlisted.mp4", "data/videos/unlisted.mp4"},
  };
  for (const auto& entry : cases) {
    ASSERT_TRUE(manager->loadClip(clipNamed(entry.name))) << entry.name;
    EXPECT_EQ(players.openedPath, entry.opened) << entry.name;
  }
}

// The subfolder takes the clip's leading scene name, here s021, and is joined with a backslash
// that callers will see in the result. The plain folder wins once it has the file, and its path is
// also the answer when neither place does.
TEST_F(ClipResourceTest, ClipPathFallsBackToTheSceneSubFolder) {
  touch("data/videos/s021/s021_0355.mp4");
  EXPECT_EQ(resolveClipPath("s021_0355.mp4"), "data/videos/s021\\s021_0355.mp4");
  touch("data/videos/s021_0355.mp4");
  EXPECT_EQ(resolveClipPath("s021_0355.mp4"), "data/videos/s021_0355.mp4");
  EXPECT_EQ(resolveClipPath("s999_0001.mp4"), "data/videos/s999_0001.mp4");
}

// No file is created, so a registry listing alone counts as existing. The key holds a single
// backslash, which JSON writes as two.
TEST_F(ClipResourceTest, ClipPathSeesNamesListedInTheVideoLevelGroup) {
  useRegistry(R"({"high": {"data/videos/s002\\s002_0010_a.mp4": {"fetch": "odr", "path": "p", "tag": "t"}}})");
  EXPECT_EQ(resolveClipPath("s002_0010_a.mp4"), "data/videos/s002\\s002_0010_a.mp4");
}

}  // namespace
}  // namespace bm
