#pragma once
// Hands the script manager the story functions the engine implements
// (queries, node commit and choices, clips, mechanic set-up). Called before
// the script state is created; every later state binds them too.
namespace fv {

void installStoryScriptFunctions();

}  // namespace fv
