#include "gfx/render_config.h"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/hash_id.h"
#include "framework/json_path.h"
#include "gfx/graphics_context.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace bm::gfx {
namespace {

// Lookups walk from the front and return the first match, so the built-ins,
// registered first, win over configuration entries of the same name.
template <class T>
struct Registry {
  std::vector<std::pair<T*, uint32_t>> entries;

  void add(T* object, uint32_t nameId) { entries.emplace_back(object, nameId); }
  T* find(uint32_t nameId) const {
    for (const auto& [object, id] : entries)
      if (id == nameId) return object;
    return nullptr;
  }
};

Registry<RenderTargetSet_t> g_renderTargetSets;
nlohmann::json g_viewDefinitions;

RenderTargetSetDesc backBufferSet(uint32_t loadAction) {
  RenderTargetSetDesc desc;
  desc.count = 1;
  desc.targets[0] = kBackBufferTarget;
  desc.loadActions[0] = loadAction;
  desc.clearColours[0] = {0.0f, 0.0f, 0.0f, 1.0f};
  return desc;
}

void mergeViews(const nlohmann::json& views) {
  if (!views.is_object()) return;
  if (!g_viewDefinitions.is_object()) g_viewDefinitions = nlohmann::json::object();
  // A view once defined keeps its keys; later loads only add what it lacks.
  for (const auto& [viewName, view] : views.items()) {
    auto existing = g_viewDefinitions.find(viewName);
    if (existing == g_viewDefinitions.end())
      g_viewDefinitions[viewName] = view;
    else
      mergeJson(*existing, view);
  }
}

}  // namespace

void createBuiltinStates() {
  Context* device = getGraphicsContext();
  if (!device) return;
  g_renderTargetSets.add(device->createRenderTargetSet(backBufferSet(kLoadActionClear)), hashId("backbuffer"));
  g_renderTargetSets.add(device->createRenderTargetSet(backBufferSet(kLoadActionKeep)), hashId("backbufferNoClear"));
}

bool loadRenderConfig(std::string_view path) {
  const std::optional<std::string> text = readFile(path, kPathData);
  if (!text) return false;
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return false;
  if (auto views = document.find("views"); views != document.end()) mergeViews(*views);
  return true;
}

void destroyRenderConfig() {
  if (Context* device = getGraphicsContext())
    for (const auto& [set, id] : g_renderTargetSets.entries) device->destroyRenderTargetSet(set);
  g_renderTargetSets.entries.clear();
}

RenderTargetSet_t* findRenderTargetSet(uint32_t nameId) { return g_renderTargetSets.find(nameId); }

const nlohmann::json& getViewDefinitions() { return g_viewDefinitions; }

}  // namespace bm::gfx
