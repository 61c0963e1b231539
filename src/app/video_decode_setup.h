#pragma once

namespace bm {

// Gives the video player the "video_decode" techniques and the sampler its
// composite step draws with. Needs the render device and the built-in states.
void installVideoDecodeShaders();

}  // namespace bm
