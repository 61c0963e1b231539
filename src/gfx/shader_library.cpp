/*
 * Turns a folder's JSON description into techniques held in a map under techniqueKey, and makes
 * their shaders and vertex layouts on the device. Loading has two phases: load first parses the
 * whole description into TechniqueRecord values, then apply creates objects for one record at a
 * time. JSON errors raised in the parsing helpers end the first phase before the map is touched.
 * findTechnique looks entries up by the same key, and the destructor releases what remains through
 * m_device.
 */
#include "gfx/shader_library.h"

#include <array>
#include <nlohmann/json.hpp>

#include "framework/hash_id.h"
#include "framework/json_reader.h"
#include "gfx/render_keys.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace bm::gfx {

namespace {

constexpr uint32_t kMaxVertexElements = 16;

// Stages in the order their files are read.
constexpr std::array<std::string_view, 3> kStageFileKeys = {"vs_file", "ps_file", "cs_file"};
// Runs parallel to kStageFileKeys and to the case numbers in stageShader; a stage added or moved
// in one has to change in the others.
constexpr std::array<int32_t, 3> kStageKinds = {kShaderVertex, kShaderPixel, kShaderCompute};

Shader_t*& stageShader(PmfxTechnique& technique, size_t stage) {
  switch (stage) {
    case 0: return technique.vertexShader;
    case 1: return technique.pixelShader;
    default: return technique.computeShader;
  }
}

// "texture_sampler_bindings" and "cbuffers" are arrays, or objects walked by value.
void appendBindings(const nlohmann::json& technique, std::string_view listKey,
                    std::string_view slotKey, uint32_t kind, std::vector<ShaderBinding>& bindings) {
  const auto list = technique.find(listKey);
  if (list == technique.end() || list->is_null()) return;
  // An absent or null list means no bindings, while a scalar is refused here, so load fails
  // instead of walking it as a single entry.
  if (!list->is_array() && !list->is_object())
    throw nlohmann::json::type_error::create(302, std::string(listKey) + " must be an array", &*list);
  for (const nlohmann::json& entry : *list)
    bindings.push_back({entry.at("name").get<std::string>(), requireJsonInteger<uint32_t>(entry.at(slotKey)), kind});
}

// Only a missing key gives nullopt; a key that holds null or a number makes get throw, which fails
// the whole load.
std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key) {
  const auto value = object.find(key);
  if (value == object.end()) return std::nullopt;
  return value->get<std::string>();
}

const nlohmann::json& memberOrNull(const nlohmann::json& object, std::string_view key) {
  // Static because the function returns a reference, which must outlive the call when the key is
  // missing.
  static const nlohmann::json kNull;
  const auto value = object.find(key);
  return value == object.end() ? kNull : *value;
}

}  // namespace

// What one technique object says, read completely before any device object
// is made, so a malformed description creates nothing.
struct PmfxLibrary_t::TechniqueRecord {
  std::string name;
  int32_t permutationId = 0;
  int32_t permutationOptionMask = 0;
  std::vector<ShaderBinding> bindings;
  VertexLayoutDesc layout;
  std::array<std::optional<std::string>, 3> stageFiles;
};

uint32_t inputVertexFormat(int64_t elementSize, int64_t elementCount) {
  if (elementSize == 2) {
    if (elementCount == 2) return kVertexUnorm8x2;
    if (elementCount == 4) return kVertexUnorm8x4;
    return kVertexFloat1;
  }
  // Relies on the four float formats having consecutive values: a count of 3 gives kVertexFloat1 +
  // 2. Counts outside 1 to 4 fall back to one float.
  if (elementCount >= 1 && elementCount <= 4) return static_cast<uint32_t>(kVertexFloat1 + elementCount - 1);
  return kVertexFloat1;
}

VertexLayoutDesc vertexLayoutFromInputs(const nlohmann::json& vertexInputs,
                                        const nlohmann::json& instanceInputs) {
  VertexLayoutDesc layout;
  // Appends to the element array both slots share, so the vertex inputs must be added first to
  // come first in it. Returns the byte stride of its slot, 0 for null inputs.
  const auto addInputs = [&layout](const nlohmann::json& inputs, uint32_t slot) {
    uint32_t stride = 0;
    if (inputs.is_null()) return stride;
    if (!inputs.is_array()) throw nlohmann::json::type_error::create(302, "inputs must be an array", &inputs);
    for (const nlohmann::json& input : inputs) {
      const auto semantic = requireJsonInteger<int32_t>(input.at("semantic_id"));
      const auto semanticIndex = requireJsonInteger<uint32_t>(input.at("semantic_index"));
      const auto offset = requireJsonInteger<uint32_t>(input.at("offset"));
      const auto elementSize = requireJsonInteger<int64_t>(input.at("element_size"));
      const auto elementCount = requireJsonInteger<int64_t>(input.at("num_elements"));
      stride += requireJsonInteger<uint32_t>(input.at("size"));
      // The limit counts both slots together. The skip comes after the size is added, because a
      // dropped input still takes up bytes in the buffer: 17 inputs of 4 bytes give 16 elements
      // and a stride of 68.
      if (layout.elementCount == kMaxVertexElements) continue;  // the description holds 16
      layout.elements[layout.elementCount++] = {static_cast<uint32_t>(semantic - 1), semanticIndex, slot,
                                                offset, inputVertexFormat(elementSize, elementCount)};
    }
    return stride;
  };
  layout.slots[0] = {addInputs(vertexInputs, 0), 1, 1, 0};
  layout.slotCount = 1;
  const uint32_t instanceStride = addInputs(instanceInputs, 1);
  if (instanceInputs.is_array() && !instanceInputs.empty()) {
    layout.slots[1] = {instanceStride, kStepPerInstance, 1, 1};
    layout.slotCount = 2;
  }
  return layout;
}

std::optional<std::string> loadShaderFile(const Context& device, std::string_view path) {
  if (std::optional<std::string> text = readFile(path, kPathData)) return text;
  const std::string languageFolder = std::string(kShadersFolder) + "/" + device.getShaderLanguage();
  std::string fallback(path);
  // The replacement itself begins with kShadersFolder, so the search resumes after it; starting
  // again at the same place would match forever. With a language of "abc",
  // "data/shaders/util/info.json" becomes "data/shaders/abc/util/info.json".
  for (size_t at = fallback.find(kShadersFolder); at != std::string::npos;
       at = fallback.find(kShadersFolder, at + languageFolder.size())) {
    fallback.replace(at, kShadersFolder.size(), languageFolder);
  }
  return readFile(fallback, kPathData);
}

PmfxLibrary_t::~PmfxLibrary_t() {
  for (auto& [key, technique] : m_techniques) destroyTechnique(technique);
}

void PmfxLibrary_t::destroyTechnique(PmfxTechnique& technique) {
  // A library built without a device created nothing, so there is nothing to release.
  if (m_device == nullptr) return;
  for (size_t stage = 0; stage < kStageFileKeys.size(); ++stage) {
    Shader_t*& shader = stageShader(technique, stage);
    if (shader != nullptr) m_device->destroyShader(shader);
    shader = nullptr;
  }
  if (technique.vertexLayout != nullptr) m_device->destroyVertexLayout(technique.vertexLayout);
  technique.vertexLayout = nullptr;
}

// The pointers in the returned copy stay owned by the library and are good only until a later load
// replaces that technique or the library is destroyed. A miss gives null pointers and an empty
// name.
PmfxTechnique PmfxLibrary_t::findTechnique(uint32_t nameId, uint32_t permutationId) const {
  const auto found = m_techniques.find(techniqueKey(static_cast<int32_t>(permutationId), nameId));
  return found != m_techniques.end() ? found->second : PmfxTechnique{};
}

bool PmfxLibrary_t::load(std::string_view folder) {
  const std::string base = std::string(folder) + "/";
  std::optional<std::string> text;
  // Without a device text stays empty and load fails just below; past that point m_device is not
  // null, which apply relies on.
  if (m_device != nullptr) text = loadShaderFile(*m_device, base + std::string(kDescriptionFile));
  if (!text) {
    m_state = ShaderLibraryState::Failed;
    return false;
  }

  std::vector<TechniqueRecord> records;
  std::vector<ShaderSourceFile> sourceFiles;
  try {
    const nlohmann::json description = readJson(*text);
    text.reset();
    if (!description.is_object())
      throw nlohmann::json::type_error::create(302, "info.json must hold an object", &description);
    const nlohmann::json& techniques = memberOrNull(description, "techniques");
    if (!techniques.is_null() && !techniques.is_object() && !techniques.is_array())
      throw nlohmann::json::type_error::create(302, "techniques must be an object or an array", &techniques);
    for (const nlohmann::json& technique : techniques) {
      TechniqueRecord record;
      record.name = technique.at("name").get<std::string>();
      record.permutationId = requireJsonInteger<int32_t>(technique.at("permutation_id"));
      record.permutationOptionMask = requireJsonInteger<int32_t>(technique.at("permutation_option_mask"));
      appendBindings(technique, "texture_sampler_bindings", "unit", kBindingTextureUniform, record.bindings);
      appendBindings(technique, "cbuffers", "location", kBindingUniformBlock, record.bindings);
      record.layout = vertexLayoutFromInputs(memberOrNull(technique, "vs_inputs"),
                                             memberOrNull(technique, "instance_inputs"));
      for (size_t stage = 0; stage < kStageFileKeys.size(); ++stage)
        record.stageFiles[stage] = optionalString(technique, kStageFileKeys[stage]);
      records.push_back(std::move(record));
    }
    const nlohmann::json& files = memberOrNull(description, "files");
    if (!files.is_null()) {
      for (const nlohmann::json& file : files.get_ref<const nlohmann::json::array_t&>())
        sourceFiles.push_back({file.at("name").get<std::string>(), file.at("timestamp").get<double>()});
    }
  } catch (const nlohmann::json::exception&) {
    // The records are dropped, and m_techniques and m_sourceFiles keep their earlier content; only
    // the state changes.
    m_state = ShaderLibraryState::Failed;
    return false;
  }

  // From here nothing more is read from the JSON. Two records with the same key are applied in
  // order, so the later one replaces the earlier.
  for (const TechniqueRecord& record : records) apply(record, base);
  m_sourceFiles = std::move(sourceFiles);
  m_state = ShaderLibraryState::Ready;
  return true;
}

void PmfxLibrary_t::apply(const TechniqueRecord& record, std::string_view folder) {
  // For a new key operator[] adds an entry with null pointers, so a first load and a replacement
  // share the code below.
  PmfxTechnique& entry = m_techniques[techniqueKey(record.permutationId, hashId(record.name))];
  if (entry.vertexLayout != nullptr) m_device->destroyVertexLayout(entry.vertexLayout);
  entry.vertexLayout = m_device->createVertexLayout(record.layout);

  const bool hasCompute = m_device->hasCapability(kCapabilityCompute);
  for (size_t stage = 0; stage < kStageFileKeys.size(); ++stage) {
    Shader_t*& current = stageShader(entry, stage);
    std::optional<std::string> code;
    const bool wanted = record.stageFiles[stage].has_value() && (kStageKinds[stage] != kShaderCompute || hasCompute);
    if (wanted) code = loadShaderFile(*m_device, std::string(folder) + *record.stageFiles[stage]);
    if (!code) {
      // The stage is absent now; an earlier technique's shader of that
      // stage would otherwise be held by nothing.
      if (current != nullptr) m_device->destroyShader(current);
      current = nullptr;
      continue;
    }
    ShaderDesc desc;
    desc.code = code->data();
    desc.size = code->size();
    desc.kind = kStageKinds[stage];
    desc.bindings = record.bindings;
    desc.isBinary = false;
    // The new shader is made before the old one is destroyed; a null result keeps the old shader
    // in place, while the layout, name and bindings still change.
    if (Shader_t* shader = m_device->createShader(desc)) {
      if (current != nullptr) m_device->destroyShader(current);
      current = shader;
    }
  }
  entry.name = record.name;
  entry.bindings = record.bindings;
  entry.permutationId = record.permutationId;
  entry.permutationOptionMask = record.permutationOptionMask;
}

}  // namespace bm::gfx
