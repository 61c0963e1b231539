#pragma once
// The render configuration: named GPU state (render-target sets, samplers,
// states, targets, pipelines) registered under the hashId of its name, and the
// view definitions of the render graph. Main thread only.
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "gfx/context.h"

namespace bm::gfx {

// Built-in objects, created once after the render device and the resource
// manager exist and before any configuration file is read, so they win over
// configuration entries of the same name.
void createBuiltinStates();

// Reads and applies one configuration file (path relative to the data folder).
// False when the file is missing, is not valid JSON or is not an object; what
// loaded before stays in force.
bool loadRenderConfig(std::string_view path);

// Releases every registered object through the render device.
void destroyRenderConfig();

RenderTargetSet_t* findRenderTargetSet(uint32_t nameId);  // null when absent

// The collected "views" objects; only grows.
const nlohmann::json& getViewDefinitions();

}  // namespace bm::gfx
