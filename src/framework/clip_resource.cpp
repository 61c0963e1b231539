/*
 * Turns a clip description into a shared clip resource and runs that resource's video player.
 * loadClip first rewrites the description with the registry's packed file and frame range, hashes
 * the result into an id, and then either returns the resource held under that id or builds and
 * registers a new one. openClipPlayer, reached through create(), makes the player and opens the
 * resource's path; poll() then copies the player's state into the resource's flags. Players are
 * made and destroyed through one replaceable factory, which every clip shares.
 */
#include "framework/clip_resource.h"

#include <pystring/pystring.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/clip_scene_prefix.h"
#include "framework/json_path.h"
#include "framework/json_reader.h"
#include "framework/murmur_hash.h"
#include "framework/resource_manager.h"
#include "media/video_player.h"

namespace bm {
namespace {

constexpr std::string_view kClipExtension = ".mp4";
constexpr const char* kAlphaSuffix = "_alpha.mp4";
constexpr const char* kStackedSuffix = "_vstack.txt";

// A function-local static, so it exists from the first call. Players are destroyed by whichever
// factory is current at that moment, so swap it only while no clip holds a player.
ClipPlayerFactory& playerFactory() {
  static ClipPlayerFactory factory {&createVideoPlayer, &destroyVideoPlayer};
  return factory;
}

std::string videoLevel() {
  const AppConfig* config = instanceOf<AppConfig>();
  return config != nullptr ? config->getString("video_level", "") : std::string();
}

bool resourceExistsInCache(std::string_view name, std::string_view group) {
  const ResourceManager* manager = ResourceManager::instance();
  return manager != nullptr && manager->resourceExists(name, group);
}

// Accepts both separators, since registry and script paths may use either: "a/b\\c.mp4" gives
// "c.mp4".
std::string lastPathComponent(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// The player has shown the clip's last frame (or its engine reported the end).
bool playedToItsEnd(const fv::Clip_t* clip) {
  VideoPlayer* player = clip != nullptr ? clip->player : nullptr;
  if (player == nullptr || !player->isStarted()) return false;
  if (player->isEnded()) return true;
  // A negative end frame means none was set, so the last frame comes from the frame count: 250
  // frames give 249. The test for last > 0 below keeps a count of 0, which gives -1, from passing
  // as a finished clip.
  const int32_t last = player->getEndFrame() >= 0 ? player->getEndFrame() : player->getFrameCount() - 1;
  return last > 0 && player->getCurrentFrame() >= last;
}

}  // namespace

// Clips with equal ids share one resource. The text and the camera settings are left out, so
// descriptions that differ only there get the same resource. The order of the calls is part of the
// id.
uint32_t clipResourceId(const fv::ClipDesc& desc) {
  MurmurHash2A hash;
  hash.add(desc.name);
  hash.addInt(static_cast<int32_t>(desc.flags));
  hash.addInt(desc.layer);
  hash.addInt(desc.startFrame);
  hash.addInt(desc.endFrame);
  hash.addFloat(desc.scrubStartFrame);
  hash.addInt(desc.loopMode);
  hash.addFloat(desc.startAlpha);
  hash.addInt(desc.loopStartFrame);
  hash.addInt(desc.loopEndFrame);
  return hash.end();
}

// Tries the name directly under the video folder, then its last component under the scene's
// folder. When neither exists the direct path is still returned, so a result does not prove that
// the file is there.
std::string resolveClipPath(std::string_view clipName) {
  const std::string level = videoLevel();
  const std::string direct = pystring::os::path::join_nt(kVideoFolder, std::string(clipName));
  if (resourceExistsInCache(direct, level)) return direct;
  const std::string sceneFolder = pystring::os::path::join_nt(kVideoFolder, clipScenePrefix(clipName));
  const std::string inSceneFolder = pystring::os::path::join_nt(sceneFolder, lastPathComponent(clipName));
  return resourceExistsInCache(inSceneFolder, level) ? inSceneFolder : direct;
}

// Looks the clip up by its last path component and leaves the description untouched when there is
// no entry or the packed file is not a string.
void mapPackedVideo(const nlohmann::json& registry, fv::ClipDesc& desc) {
  const nlohmann::json* file = resolveJsonPath(registry, "packed_videos/" + lastPathComponent(desc.name) + "/packed_file");
  if (file == nullptr || !file->is_string()) return;
  desc.name = pystring::replace(file->get<std::string>(), "\\", "/");
}

// Gives nothing when the clip has no entry. Within an entry, a frame that is missing or not an
// integer counts as 0.
std::optional<PackedVideoFrames> findPackedVideoFrames(const nlohmann::json& registry, std::string_view clipName) {
  if (!registry.is_object()) return std::nullopt;
  const auto packed = registry.find("packed_videos");
  if (packed == registry.end() || !packed->is_object()) return std::nullopt;
  const auto entry = packed->find(lastPathComponent(clipName));
  if (entry == packed->end() || !entry->is_object()) return std::nullopt;
  const auto frame = [&entry](const char* key) {
    const auto value = entry->find(key);
    return value != entry->end() ? jsonInteger<int32_t>(*value).value_or(0) : 0;
  };
  return PackedVideoFrames {frame("start_frame"), frame("end_frame")};
}

// Shifts clip-relative frames into the packed file and keeps them inside the clip's own range.
// With packed frames 100 to 199, start 10 and end 50 become 110 and 150, end 500 is held at 199,
// and an end of -1 becomes 199. Loop frames of -1 stay unset.
fv::ClipDesc clipDescInPackedFrames(const fv::ClipDesc& desc, const PackedVideoFrames& packed) {
  fv::ClipDesc load = desc;
  const auto inPacked = [&packed](int32_t frame) {
    // The sum is made in 64 bits so that large frames cannot overflow, and the upper bound is
    // raised to the start because std::clamp needs ordered bounds.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t {packed.startFrame} + frame, packed.startFrame,
                                                    std::max(packed.startFrame, packed.endFrame)));
  };
  load.startFrame = inPacked(std::max(desc.startFrame, 0));
  load.endFrame = desc.endFrame >= 0 ? inPacked(desc.endFrame) : packed.endFrame;
  if (desc.loopStartFrame >= 0) load.loopStartFrame = inPacked(desc.loopStartFrame);
  if (desc.loopEndFrame >= 0) load.loopEndFrame = inPacked(desc.loopEndFrame);
  return load;
}

// Starts no request: it empties the list and returns false. loadClip passes the resource's own
// file list here, so that list is gone afterwards.
bool requestOnDemandResources(std::vector<std::string>& files, const ResourceLocation& location,
                              GenericResource& resource) {
  files.clear();
  files.shrink_to_fit();
  return false;
}

void setClipPlayerFactory(const ClipPlayerFactory& factory) {
  // A factory lacking either function restores the default pair, so create and destroy always come
  // as a match.
  if (factory.create != nullptr && factory.destroy != nullptr) {
    playerFactory() = factory;
  } else {
    playerFactory() = ClipPlayerFactory {&createVideoPlayer, &destroyVideoPlayer};
  }
}

// ---- the clip resource

ClipResource::~ClipResource() { destroyPayload(); }

void ClipResource::destroyPayload() {
  if (payload == nullptr) return;
  // destroyVideoPlayer closes the player; it is not touched afterwards.
  if (payload->player != nullptr) playerFactory().destroy(payload->player);
  delete payload;
  payload = nullptr;
}

bool ClipResource::create() { return openClipPlayer(*this); }

// Flags are only added here, never cleared, and one call can set both.
void ClipResource::poll() {
  if (payload == nullptr || payload->player == nullptr) return;
  if (payload->player->isReady()) setFlags(kResourceReady);
  if (payload->player->hasError()) setFlags(kResourceFailed);
}

// Can be called again on the same resource, as the old payload goes first. On failure the payload
// stays null. The description must be set beforehand.
bool openClipPlayer(ClipResource& resource) {
  resource.destroyPayload();
  auto clip = std::make_unique<fv::Clip_t>();
  // Borrowed: the resource owns the description and must keep it as long as the payload lives.
  clip->desc = resource.desc.get();
  resource.setFlags(kResourcePayloadCreated);

  const fv::ClipDesc& desc = *resource.desc;
  // Other names get a payload without a player and still succeed.
  if (desc.name.ends_with(kClipExtension)) {
    VideoPlayer* player = playerFactory().create();
    if (player == nullptr) return false;
    uint32_t openFlags = 0;
    if (desc.flags & fv::kClipSeparateAlpha) openFlags |= kClipOpenAlphaSibling;
    if (desc.flags & fv::kClipFloorAlpha) openFlags |= kClipOpenFloorAlpha;
    if (desc.flags & fv::kClipDepthAlpha) openFlags |= kClipOpenDepthAlpha;
    if (desc.flags & fv::kClipPreloadFirstFrame) openFlags |= kClipOpenPreloadFirstFrame;

    player->setStartPosition(desc.scrubStartFrame);
    player->setStartFrame(desc.startFrame);
    player->setEndFrame(desc.endFrame);
    player->setLoopMode(desc.loopMode);
    player->setLoopRange(desc.loopStartFrame, desc.loopEndFrame);

    // "intro.mp4" looks for "intro_vstack.txt"; its mere presence selects the stacked mode.
    const std::string stacked = pystring::replace(desc.name, std::string(kClipExtension), kStackedSuffix);
    if (resourceExistsInCache(stacked, "")) openFlags |= kClipOpenStacked;

    if (!player->open(resource.path.c_str(), openFlags)) {
      // The clip does not hold the player yet, so it has to be destroyed here.
      playerFactory().destroy(player);
      return false;
    }
    clip->player = player;
  }
  resource.payload = clip.release();
  return true;
}

// ---- the typed loader

ResourceRef<fv::Clip_t*> ResourceManager::loadClip(const fv::ClipDesc& requested, uint32_t addFlags) {
  const std::string level = videoLevel();
  // The packed frames go into the description before its id is computed:
  // the script's preload of a clip and the node's clip entity then share one
  // player, opened on the clip's own frames, and a node entered after the
  // preload finds its clip ready. A description already mapped names the
  // packed file, which no entry lists, so mapping twice changes nothing.
  fv::ClipDesc desc = requested;
  if (const std::optional<PackedVideoFrames> packed = findPackedVideoFrames(registry(), desc.name)) {
    desc = clipDescInPackedFrames(desc, *packed);
  }
  // Must follow the frame lookup, which needs the original name as its key.
  mapPackedVideo(registry(), desc);

  const uint32_t id = clipResourceId(desc);
  if (ResourceRef<fv::Clip_t*> found = findResource<fv::Clip_t*>(id)) {
    if (!found->hasFlags(kResourceFailed) && !playedToItsEnd(found.payload())) return found;
    // A clip whose player reported an error is rebuilt, and so is one already
    // played to its end: its player would stay on the last frame and report
    // the layer done at once, so a node that plays the clip again (a new
    // game's intro, an ending that reuses a clip) would never show it.
    found.release();
    // Takes the old entry out so that the replacement can be registered under the same id below.
    unregisterResource<fv::Clip_t*>(id);
  }

  auto resource = std::make_unique<ClipResource>();
  resource->desc = std::make_unique<fv::ClipDesc>(desc);
  resource->name = desc.name;
  resource->id = id;
  resource->path = desc.name;
  resource->files.push_back(desc.name);

  const std::string alpha = pystring::replace(desc.name, std::string(kClipExtension), kAlphaSuffix);
  if (resourceExists(alpha, level)) {
    resource->files.push_back(alpha);
    // Set only on the resource's copy, after the id was computed, so later requests without this
    // flag still hash to the same id.
    resource->desc->flags |= fv::kClipSeparateAlpha;
  }

  ResourceLocation location;
  switch (resolveResourceLocation(desc.name, level, location)) {
    case kFetchDisk:
      // Only a disk location replaces the path; in the other cases it remains the description's
      // name.
      resource->path = location.path;
      break;
    case kFetchOnDemand:
    case kFetchUrl:
      // Declined on this platform: the clip opens its file like any other.
      requestOnDemandResources(resource->files, location, *resource);
      break;
    case kFetchZip:
      break;
  }
  return addResource<fv::Clip_t*>(std::move(resource), addFlags);
}

}  // namespace bm
