#pragma once
// What the story script's mechanic set-up functions do, apart from the Lua
// stack: a table of script-level keys becomes the descriptor a node carries
// (depth of field, panning, wiping, scrubbing). The Lua bindings
// (mechanic_setup_lua.cpp) read their arguments through TableFields and call
// these.
#include <cstdint>
#include <string>
#include <vector>

#include "story/mechanic_descs.h"
#include "story/node_desc.h"

namespace fv {

// One script table's fields, read the way the script functions read them:
// a field of the wrong kind gives the default.
class TableFields {
 public:
  virtual ~TableFields() = default;
  // The field when it is a number, else fallback.
  virtual float number(const char* key, float fallback) const = 0;
  // The number truncated toward zero, else fallback.
  virtual int32_t integer(const char* key, int32_t fallback) const = 0;
  // The field when it is a boolean (numbers and strings are not), else fallback.
  virtual bool boolean(const char* key, bool fallback) const = 0;
  // A string or a number as text, else empty.
  virtual std::string text(const char* key) const = 0;
};

inline constexpr const char* kDepthMapFolder = "data/textures/depth_maps/";

vesk::DepthMechanicDesc depthOfFieldFromTable(const TableFields& table);
// m_layer is the clip's layer; the number keys default to 0, and a pitch
// of exactly 180 is 0.
PanningMechanicDesc panningFromTable(const TableFields& table, int32_t layer);
WipingMechanicDesc wipeLayerFromTable(const TableFields& table);
ScrubTextDesc scrubTextFromTable(const TableFields& table);

struct ScrubbingSettings {
  vesk::ScrubbingMechanicDesc desc;
  bool scrubOnHover = false;
};
ScrubbingSettings scrubbingFromTable(const TableFields& table);

// ---- the node-level operations (each replaces an earlier descriptor)

void enableDepthOfField(NodeDesc& node, const TableFields& table);
void readPanningArgs(NodeDesc& node, int32_t layer, const TableFields& table);
void enableWipeLayer(NodeDesc& node, const TableFields& table);
// The scrub texts in the order given; they and scrub-on-hover outlive the
// commit, until the next call.
void setScrubbing(NodeDesc& node, const std::vector<ScrubTextDesc>& texts, const TableFields& settings);

// The timeline manager's own world; nothing without a timeline manager.
void loadTimelines(const std::string& setName, const std::vector<std::string>& keep);
void clearTimelines(const std::vector<std::string>& keep);

}  // namespace fv
