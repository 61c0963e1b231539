#pragma once
// Configuration strings to device enumeration values: the nine name tables
// of the render configuration, built at static initialisation.
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "framework/hash_id.h"

namespace bm::gfx {

struct NamedValue {
  int32_t value = 0;
  uint32_t nameId = 0;  // hashId of the name
};

class NamedValueTable {
 public:
  constexpr explicit NamedValueTable(std::span<const NamedValue> entries) : m_entries(entries) {}

  // The value of the first entry of that name; 0 for a name not in the table,
  // so an unknown name means the first value of most tables.
  int32_t lookup(std::string_view name) const;

  std::span<const NamedValue> entries() const { return m_entries; }

 private:
  std::span<const NamedValue> m_entries;
};

extern const NamedValueTable kAddressNames;        // sampler "address"
extern const NamedValueTable kFilterNames;         // sampler "filter"
extern const NamedValueTable kBlendFactorNames;    // blend "src", "dst"
extern const NamedValueTable kBlendOpNames;        // blend "op"
extern const NamedValueTable kComparisonNames;     // depth-stencil "func"
extern const NamedValueTable kCullModeNames;       // raster "cull_mode"
extern const NamedValueTable kFillModeNames;       // raster "fill_mode"
extern const NamedValueTable kCpuAccessNames;      // render target "cpu_access_flags"
extern const NamedValueTable kTextureFormatNames;  // render target "format"

// OR of the table's values over every string of an array; a single string is
// looked up alone. Anything else, and non-string elements, contribute 0.
uint32_t combineNamedFlags(const NamedValueTable& table, const nlohmann::json& value);

// 1 when the text holds 'r', 2 'g', 4 'b', 8 'a' (lower case only; order and
// other characters do not matter).
uint8_t parseWriteMask(std::string_view text);

}  // namespace bm::gfx
