#pragma once
// A story node's descriptor file ("<node>.json" in the node data folder):
// what only an artist places (choice positions, area polygons, swipe
// geometry, drag targets, labels, emitters, mechanic settings) merged into
// the node's description, and the default scrub curves that complete it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/math_types.h"
#include "story/node_desc.h"
#include "story/node_constants.h"

namespace fv {

inline constexpr const char* kNodeDataFolder = "data/maple_script/leaves";

// The parsed JSON file folder/relative (resolved against the data folder).
// Null when the path would leave the folder, or the file is absent, cannot
// be read, is empty or is not valid JSON. found: the file exists.
nlohmann::json readJsonFileUnder(std::string_view folder, std::string_view relative, bool* found = nullptr);

// The parsed node file of nodeName. Null when the file is absent, cannot be
// read, is empty or is not valid JSON (such a file is treated as absent).
// found tells an absent file from one that exists.
nlohmann::json readNodeDocument(std::string_view folder, std::string_view nodeName, bool* found = nullptr);

// Merges the document into the node; its "constants" go into constants.
// nodeIsMenu: the node's name is one of the menu nodes (labels get flag 0).
void mergeNodeFile(const nlohmann::json& document, NodeDesc& node, NodeConstants& constants, bm::Vec2 videoSize,
                   bool nodeIsMenu);

// (property, owner) -> a timeline exists.
using TimelineQuery = std::function<bool(int32_t property, int32_t owner)>;

// Appends default curves until every interface-position timeline that was
// not inherited has one; never removes a curve.
void completeScrubCurves(std::vector<ScrubCurveDesc>& curves, std::vector<InheritedGui> inherited,
                         const TimelineQuery& hasTimeline);

}  // namespace fv
