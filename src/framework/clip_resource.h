#pragma once
// Clip resources: a video player opened on a clip file with the clip's frame
// range, loop settings and alpha layout, cached under a MurmurHash2A id of the
// clip's description. Also the path rules that turn a script's clip name into
// a file under "data/videos/".
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/clip_desc.h"
#include "framework/resource.h"
#include "framework/resource_registry.h"

namespace bm {
class VideoPlayer;
}

namespace fv {

// The payload of a clip resource.
struct Clip_t {
  bm::VideoPlayer* player = nullptr;  // null when the name does not end in ".mp4"
  const ClipDesc* desc = nullptr;     // the resource's own copy
};

}  // namespace fv

namespace bm {

inline constexpr const char* kVideoFolder = "data/videos/";

// Bits of the video player's open flags that the clip resource sets.
enum ClipOpenFlags : uint32_t {
  kClipOpenDepthAlpha = 0x10,
  kClipOpenFloorAlpha = 0x20,
  kClipOpenPreloadFirstFrame = 0x80,
  kClipOpenAlphaSibling = 0x200,
  kClipOpenStacked = 0x800,
};

// The cache id of a clip: name, flags, layer, frames, scrub start, loop mode,
// start alpha and loop range. Text, camera settings and cameraFlags are left
// out, so clips differing only in those share one player.
uint32_t clipResourceId(const fv::ClipDesc& desc);

// The file a clip name refers to: "data/videos/" joined with the name, or,
// when only that exists, the sub-folder named by the clip's scene prefix.
std::string resolveClipPath(std::string_view clipName);

// A clip listed by its file name under the registry's "packed_videos" takes
// the name of the packed file ("/" separators). Nothing else changes.
void mapPackedVideo(const nlohmann::json& registry, fv::ClipDesc& desc);

// The frames of the packed file that hold a packed clip.
struct PackedVideoFrames {
  int32_t startFrame = 0;
  int32_t endFrame = 0;
};

// The packed frames of the clip named (by its base name) in the registry's
// "packed_videos"; none when it is not packed.
std::optional<PackedVideoFrames> findPackedVideoFrames(const nlohmann::json& registry, std::string_view clipName);

// The clip's own start, end and loop frames moved into its packed frames
// (no end: the packed end), so that its player opens on the clip's frames
// rather than on the whole packed file. The name is left as it is.
fv::ClipDesc clipDescInPackedFrames(const fv::ClipDesc& desc, const PackedVideoFrames& packed);

// Hands the files of an "odr" or "url" clip to the platform's fetch service.
// This platform has none: the list is emptied and the answer is false.
bool requestOnDemandResources(std::vector<std::string>& files, const ResourceLocation& location,
                              GenericResource& resource);

// How clip resources make and dispose of their players: the media layer's
// createVideoPlayer and destroyVideoPlayer unless a test installs others.
struct ClipPlayerFactory {
  VideoPlayer* (*create)() = nullptr;
  void (*destroy)(VideoPlayer* player) = nullptr;
};
// A factory with null members restores the media layer's.
void setClipPlayerFactory(const ClipPlayerFactory& factory);

class ClipResource : public TypedResource<fv::Clip_t*> {
 public:
  ~ClipResource() override;

  bool create() override;  // openClipPlayer
  void poll() override;

  std::unique_ptr<fv::ClipDesc> desc;  // the resource's own copy
  std::vector<std::string> files;      // the clip file, and its alpha sibling when there is one

  // Closes and destroys the player and frees the payload, when there is one.
  void destroyPayload();
};

// Opens (or re-opens) the clip's player; false when the player refuses.
bool openClipPlayer(ClipResource& resource);

}  // namespace bm
