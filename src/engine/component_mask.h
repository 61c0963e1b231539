#pragma once
// Bits of the story world's component mask (column 1). Views select
// entities by the names of the component-name table.
#include <cstdint>

namespace fv {

enum ComponentMask : uint64_t {
  kCmpFullscreenTexture = 0x2,
  kCmpTexturedQuad = 0x4,
  kCmpTransform = 0x8,
  kCmpChoiceString = 0x10,
  kCmpChoiceChar = 0x20,
  kCmpChoiceOwner = 0x40,
  kCmpSpanOwner = 0x80,
  kCmpAreaRegion = 0x100,
  kCmpClip = 0x200,
  kCmpLayer = 0x400,
  kCmpScrubbing = 0x800,
  kCmpAnimatedTexture = 0x1000,
  kCmpPauseRemoved = 0x2000,
  kCmpWiping = 0x4000,
  kCmpSwipeParent = 0x8000,
  kCmpHoverScaled = 0x10000,
  kCmpGuiOverlay = 0x20000,
  kCmpWipePrompt = 0x40000,
  kCmpPanning = 0x80000,
  kCmpPulsePhaseFromTime = 0x100000,
  kCmpChoiceLayer = 0x400000,
  kCmpInstanced = 0x800000,
  kCmpDepthOfField = 0x1000000,
  kCmpPackedVideo = 0x2000000,
  kCmpLabel = 0x4000000,
  kCmpRenderMain = 0x8000000,
  kCmpText = 0x10000000,
  kCmpAlignment = 0x20000000,
  kCmpZoom = 0x40000000,
  kCmpOwnsRenderable = 1ull << 31,
  kCmpChoice = 1ull << 32,
  kCmpPulse = 1ull << 33,
  kCmpHistoryEmitter = 1ull << 34,
  kCmpPolygonStart = 1ull << 35,
  kCmpPolygonEnd = 1ull << 36,  // also ends a span
  kCmpScrubCurve = 1ull << 37,
  kCmpDrag = 1ull << 38,
  kCmpScrubIndicator = 1ull << 39,
  kCmpOverlayHistory = 1ull << 40,
  kCmpHistoryBlend = 1ull << 41,
  kCmpSeek = 1ull << 42,
  kCmpLoadingIcon = 1ull << 43,
  kCmpTimeoutBar = 1ull << 44,
  kCmpSwipe = 1ull << 45,
  kCmpProgressLabel = 1ull << 46,
  kCmpSoftwareCursor = 1ull << 47,
};

// The bit of a component name from the component-name table (by hashId of
// the name), or 0 for a name the table does not hold.
uint64_t componentMaskForName(uint32_t nameId);

}  // namespace fv
