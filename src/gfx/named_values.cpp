/*
 * Turns the names used in JSON render settings into the numeric values of the graphics layer. Each
 * group of settings has a constant array of values paired with name hashes, wrapped in a table
 * that lookup searches by hash. combineNamedFlags builds on lookup to accept one name or a list of
 * them, while parseWriteMask needs no table and reads single letters.
 */
#include "gfx/named_values.h"

#include <array>
#include <nlohmann/json.hpp>

#include "gfx/context.h"

namespace bm::gfx {
namespace {

// Hashes the name at compile time for the arrays below, so they hold no text and a lookup compares
// integers.
constexpr NamedValue named(int32_t value, std::string_view name) { return {value, hashId(name)}; }

constexpr std::array kAddress = {
    named(kAddressWrap, "wrap"),
    named(kAddressClamp, "clamp"),
    named(kAddressMirror, "mirror"),
    named(kAddressMirrorOnce, "mirror_once"),
};

constexpr std::array kFilter = {
    named(kFilterPoint, "point"),
    named(kFilterLinear, "linear"),
    named(kFilterMipPoint, "mip_map_point"),
    named(kFilterMipLinear, "mip_map_linear"),
};

constexpr std::array kBlendFactor = {
    named(kBlendZero, "zero"),
    named(kBlendOne, "one"),
    named(kBlendSrcColour, "src_color"),
    named(kBlendInvSrcColour, "inv_src_color"),
    named(kBlendSrcAlpha, "src_alpha"),
    named(kBlendInvSrcAlpha, "inv_src_alpha"),
    named(kBlendDstAlpha, "dst_alpha"),
    named(kBlendInvDstAlpha, "inv_dst_alpha"),
    named(kBlendDstColour, "dst_color"),
    named(kBlendInvDstColour, "inv_dst_color"),
    named(kBlendSrcAlphaSaturated, "src_alpha_sat"),
    named(kBlendSrc1Colour, "src1_color"),
    named(kBlendInvSrc1Colour, "inv_src1_color"),
    named(kBlendSrc1Alpha, "src1_alpha"),
    named(kBlendInvSrc1Alpha, "inv_src1_alpha"),
};

constexpr std::array kBlendOp = {
    named(kBlendOpAdd, "add"),
    named(kBlendOpSubtract, "subtract"),
    named(kBlendOpReverseSubtract, "reverse_subtract"),
    named(kBlendOpMin, "min"),
    named(kBlendOpMax, "max"),
};

// Two-word names here are written like "lessEqual", not with underscores as in the other arrays.
// The spelling is part of the hash, so changing it stops existing settings from matching.
constexpr std::array kComparison = {
    named(kCompareNever, "never"),
    named(kCompareLess, "less"),
    named(kCompareEqual, "equal"),
    named(kCompareLessEqual, "lessEqual"),
    named(kCompareGreater, "greater"),
    named(kCompareNotEqual, "notEqual"),
    named(kCompareGreaterEqual, "greaterEqual"),
    named(kCompareAlways, "always"),
};

constexpr std::array kCullMode = {
    named(kCullNone, "none"),
    named(kCullFront, "front"),
    named(kCullBack, "back"),
};

constexpr std::array kFillMode = {
    named(kFillSolid, "solid"),
    named(kFillWireframe, "wireframe"),
};

constexpr std::array kCpuAccess = {
    named(kCpuAccessNone, "none"),
    named(kCpuAccessWrite, "write"),
    named(kCpuAccessRead, "read"),
};

// Format 12 (alpha) and the block-compressed formats have no name.
constexpr std::array kTextureFormat = {
    named(kTextureFormatBgra8, "bgra8"),
    named(kTextureFormatRgba8, "rgba8"),
    named(kTextureFormatBgra8Srgb, "bgra8_srgb"),
    named(kTextureFormatRgba8Srgb, "rgba8_srgb"),
    named(kTextureFormatD24S8, "d24s8"),
    named(kTextureFormatRgba32f, "rgba32f"),
    named(kTextureFormatRgba16f, "rgba16f"),
    named(kTextureFormatR32f, "r32f"),
    named(kTextureFormatR16f, "r16f"),
    named(kTextureFormatRg32f, "rg32f"),
    named(kTextureFormatR8, "r8"),
    named(kTextureFormatRg8, "rg8"),
};

}  // namespace

// The arrays are compile-time constants, so they are complete before these tables are constructed.
const NamedValueTable kAddressNames{kAddress};
const NamedValueTable kFilterNames{kFilter};
const NamedValueTable kBlendFactorNames{kBlendFactor};
const NamedValueTable kBlendOpNames{kBlendOp};
const NamedValueTable kComparisonNames{kComparison};
const NamedValueTable kCullModeNames{kCullMode};
const NamedValueTable kFillModeNames{kFillMode};
const NamedValueTable kCpuAccessNames{kCpuAccess};
const NamedValueTable kTextureFormatNames{kTextureFormat};

// An unknown name gives 0, which the caller cannot tell from an entry whose value is 0. Were two
// names in one table to hash alike, the first listed would win.
int32_t NamedValueTable::lookup(std::string_view name) const {
  const uint32_t nameId = hashId(name);
  for (const NamedValue& entry : m_entries)
    if (entry.nameId == nameId) return entry.value;
  return 0;
}

uint32_t combineNamedFlags(const NamedValueTable& table, const nlohmann::json& value) {
  // The type test has to come first, because get_ref throws when the value is not a string.
  if (value.is_string()) return static_cast<uint32_t>(table.lookup(value.get_ref<const std::string&>()));
  uint32_t flags = 0;
  if (value.is_array())
    for (const nlohmann::json& element : value)
      if (element.is_string()) flags |= static_cast<uint32_t>(table.lookup(element.get_ref<const std::string&>()));
  // Still 0 for an empty array or a value that is neither string nor array. Elements that are not
  // strings are skipped, and unknown names add no bits.
  return flags;
}

// Letters count wherever they stand, in any order and however often: "rgb" gives 1 + 2 + 4 = 7 and
// "ar" gives 9. Capitals and other characters are ignored, so "all" gives 8 for its "a", and empty
// text gives 0.
uint8_t parseWriteMask(std::string_view text) {
  uint8_t mask = 0;
  if (text.find('r') != std::string_view::npos) mask |= 1;
  if (text.find('g') != std::string_view::npos) mask |= 2;
  if (text.find('b') != std::string_view::npos) mask |= 4;
  if (text.find('a') != std::string_view::npos) mask |= 8;
  return mask;
}

}  // namespace bm::gfx
