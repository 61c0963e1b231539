#pragma once
// Shader libraries: a folder under "data/shaders/" holding shader files and
// an "info.json" that lists techniques (shaders, bindings, vertex inputs),
// each selected by its name and a permutation number. A library owns the
// device objects it created and destroys them through the same device.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gfx/context.h"

namespace bm::gfx {

// The folder of every library, and the description file in each.
inline constexpr std::string_view kShadersFolder = "data/shaders";
inline constexpr std::string_view kDescriptionFile = "info.json";

// A technique as handed out: the device objects are shared with the library,
// which keeps owning them.
struct PmfxTechnique {
  Shader_t* vertexShader = nullptr;
  Shader_t* pixelShader = nullptr;
  Shader_t* computeShader = nullptr;  // null without compute support
  VertexLayout_t* vertexLayout = nullptr;
  std::string name;
  std::vector<ShaderBinding> bindings;  // texture samplers, then constant buffers
  int32_t permutationId = 0;
  int32_t permutationOptionMask = 0;
};

struct ShaderSourceFile {
  std::string name;
  double timestamp = 0.0;
};

enum class ShaderLibraryState {
  Empty,   // not loaded yet
  Ready,   // "info.json" read and applied
  Failed,  // "info.json" missing, not JSON, or holding a value of the wrong type
};

class PmfxLibrary_t {
 public:
  explicit PmfxLibrary_t(Context* device) : m_device(device) {}
  ~PmfxLibrary_t();
  PmfxLibrary_t(const PmfxLibrary_t&) = delete;
  PmfxLibrary_t& operator=(const PmfxLibrary_t&) = delete;

  // A copy of the technique of that name and permutation, or of an empty one.
  PmfxTechnique findTechnique(uint32_t nameId, uint32_t permutationId) const;

  ShaderLibraryState state() const { return m_state; }
  size_t techniqueCount() const { return m_techniques.size(); }
  // "files" of the last load, kept for the resource's source list.
  const std::vector<ShaderSourceFile>& sourceFiles() const { return m_sourceFiles; }

  // Reads "<folder>/info.json" and creates its techniques. A missing or
  // malformed description leaves the library Failed with what it held
  // before; a technique key met again replaces the earlier technique, whose
  // objects are destroyed unless a refused shader keeps one of them.
  bool load(std::string_view folder);

 private:
  struct TechniqueRecord;
  void apply(const TechniqueRecord& record, std::string_view folder);
  void destroyTechnique(PmfxTechnique& technique);

  Context* m_device = nullptr;
  std::unordered_map<uint32_t, PmfxTechnique> m_techniques;
  std::vector<ShaderSourceFile> m_sourceFiles;
  ShaderLibraryState m_state = ShaderLibraryState::Empty;
};

// The file at path in the data folder; when it is not there, the same path
// with "data/shaders" replaced by "data/shaders/<shader language>".
std::optional<std::string> loadShaderFile(const Context& device, std::string_view path);

// Vertex format of an input by its "element_size" and "num_elements".
uint32_t inputVertexFormat(int64_t elementSize, int64_t elementCount);

// The layout of "vs_inputs" (slot 0, per vertex) and "instance_inputs" (slot 1,
// per instance); either may be null. Inputs past the sixteenth are dropped.
// Raises the JSON library's errors on missing or mistyped input keys.
VertexLayoutDesc vertexLayoutFromInputs(const nlohmann::json& vertexInputs,
                                        const nlohmann::json& instanceInputs);

}  // namespace bm::gfx
