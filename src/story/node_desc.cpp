/*
 * Keeps one node description for the whole run, emptied and refilled in place.
 */
#include "story/node_desc.h"

void NodeDesc::clearAfterCommit() {
  scrubCurves.clear();
  areaChoices.clear();
  clips.clear();
  textChoices.clear();
  inheritedGui.clear();
  menuFiles.clear();
  swipes.clear();
  nodeName.clear();
  particleEmitters.clear();
  labels.clear();
  promptKind.reset();
  wiping.reset();
  depth.reset();
  panning.reset();
  scrubbing.reset();
  seek.reset();
  timeout = -1;
}

NodeDesc& pendingNodeDesc() {
  // Built on the first call; the reference stays valid until program exit.
  static NodeDesc pending;
  return pending;
}
