#include "app/video_decode_setup.h"

#include <string>

#include "framework/hash_id.h"
#include "gfx/render_config.h"
#include "gfx/shader_library.h"
#include "gfx/shader_library_cache.h"
#include "media/video_composite.h"

namespace bm {

void installVideoDecodeShaders() {
  VideoDecodeShaders shaders;
  // The library is looked up when a player first composites, so it loads only
  // for films that play video.
  shaders.findTechnique = [](const std::string& techniqueName, VideoDecodeTechnique& technique) {
    const gfx::PmfxLibrary_t* library = gfx::acquirePmfxLibrary(kVideoDecodeLibrary);
    if (library == nullptr || library->state() != gfx::ShaderLibraryState::Ready) return false;
    const gfx::PmfxTechnique found = library->findTechnique(hashId(techniqueName), 0);
    if (found.vertexShader == nullptr || found.pixelShader == nullptr) return false;
    technique = {found.vertexShader, found.pixelShader, found.vertexLayout};
    return true;
  };
  shaders.clampLinear = gfx::findSampler(hashId("clampLinear"));
  setVideoDecodeShaders(std::move(shaders));
}

}  // namespace bm
