/*
 * Pins the integers that the named value tables give for their strings, and the two helpers that
 * build bit sets from text: combineNamedFlags for JSON values and parseWriteMask for colour
 * letters. The expected numbers are literals rather than enumerators, so a change to a table or to
 * an enum shows up here. A failed lookup has no error value of its own: it gives 0, which in every
 * table tested here except kTextureFormatNames is also the value of a real name.
 */
#include "gfx/named_values.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace bm::gfx {
namespace {

struct NameCase {
  const NamedValueTable* table;
  const char* name;
  int32_t value;
};

TEST(NamedValueTableTest, NamesGiveTheDeviceValues) {
  // Texture formats start at 1 and the list has no entry for 12, so values must not be derived
  // from a name's position.
  const NameCase cases[] = {
      {&kAddressNames, "wrap", 0},          {&kAddressNames, "clamp", 1},
      {&kAddressNames, "mirror", 2},        {&kAddressNames, "mirror_once", 3},
      {&kFilterNames, "point", 0},          {&kFilterNames, "linear", 1},
      {&kFilterNames, "mip_map_point", 2},  {&kFilterNames, "mip_map_linear", 3},
      {&kBlendFactorNames, "zero", 0},      {&kBlendFactorNames, "one", 1},
      {&kBlendFactorNames, "src_color", 2}, {&kBlendFactorNames, "inv_src_color", 3},
      {&kBlendFactorNames, "src_alpha", 4}, {&kBlendFactorNames, "inv_src_alpha", 5},
      {&kBlendFactorNames, "dst_alpha", 6}, {&kBlendFactorNames, "inv_dst_alpha", 7},
      {&kBlendFactorNames, "dst_color", 8}, {&kBlendFactorNames, "inv_dst_color", 9},
      {&kBlendFactorNames, "src_alpha_sat", 10}, {&kBlendFactorNames, "src1_color", 11},
      {&kBlendFactorNames, "inv_src1_color", 12}, {&kBlendFactorNames, "src1_alpha", 13},
      {&kBlendFactorNames, "inv_src1_alpha", 14},
      {&kBlendOpNames, "add", 0},           {&kBlendOpNames, "subtract", 1},
      {&kBlendOpNames, "reverse_subtract", 2}, {&kBlendOpNames, "min", 3},
      {&kBlendOpNames, "max", 4},
      {&kComparisonNames, "never", 0},      {&kComparisonNames, "less", 1},
      {&kComparisonNames, "equal", 2},      {&kComparisonNames, "lessEqual", 3},
      {&kComparisonNames, "greater", 4},    {&kComparisonNames, "notEqual", 5},
      {&kComparisonNames, "greaterEqual", 6}, {&kComparisonNames, "always", 7},
      {&kCullModeNames, "none", 0},         {&kCullModeNames, "front", 1},
      {&kCullModeNames, "back", 2},
      {&kFillModeNames, "solid", 0},        {&kFillModeNames, "wireframe", 1},
      {&kCpuAccessNames, "none", 0},        {&kCpuAccessNames, "write", 1},
      {&kCpuAccessNames, "read", 2},
      {&kTextureFormatNames, "bgra8", 1},   {&kTextureFormatNames, "rgba8", 2},
      {&kTextureFormatNames, "bgra8_srgb", 3}, {&kTextureFormatNames, "rgba8_srgb", 4},
      {&kTextureFormatNames, "d24s8", 5},   {&kTextureFormatNames, "rgba32f", 6},
      {&kTextureFormatNames, "rgba16f", 7}, {&kTextureFormatNames, "r32f", 8},
      {&kTextureFormatNames, "r16f", 9},    {&kTextureFormatNames, "rg32f", 10},
      {&kTextureFormatNames, "r8", 11},     {&kTextureFormatNames, "rg8", 13},
  };
  for (const NameCase& entry : cases) {
    // The trace shows the name but not its table, and "none" occurs under both kCullModeNames and
    // kCpuAccessNames.
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.table->lookup(entry.name), entry.value);
  }
}

TEST(NamedValueTableTest, UnknownAndMiscasedNamesGiveZero) {
  EXPECT_EQ(kFilterNames.lookup("trilinear"), 0);  // "point"
  // The table spells it "lessEqual", so the underscore form misses and gives 0, the value of
  // "never".
  EXPECT_EQ(kComparisonNames.lookup("less_equal"), 0);
  EXPECT_EQ(kComparisonNames.lookup("LESS"), 0);
  EXPECT_EQ(kTextureFormatNames.lookup("a8"), 0);
  EXPECT_EQ(kTextureFormatNames.lookup("bc1"), 0);
  EXPECT_EQ(kBlendOpNames.lookup(""), 0);
}

TEST(NamedValueTableTest, CombinedFlagsOrTheValuesOfEveryString) {
  EXPECT_EQ(combineNamedFlags(kCpuAccessNames, nlohmann::json::array({"write", "read"})), 3u);
  EXPECT_EQ(combineNamedFlags(kCpuAccessNames, "write"), 1u);
  // The unknown name looks up as 0 and so adds no bits to the 2 from "read".
  EXPECT_EQ(combineNamedFlags(kCpuAccessNames, nlohmann::json::array({"read", "sometimes"})), 2u);
  // Only strings count: taking the number 2 as a flag would give 3. A bare number, as in the next
  // check, gives 0.
  EXPECT_EQ(combineNamedFlags(kCpuAccessNames, nlohmann::json::array({"write", 2})), 1u);
  EXPECT_EQ(combineNamedFlags(kCpuAccessNames, 3), 0u);
}

TEST(NamedValueTableTest, WriteMaskTakesLowerCaseLettersAnywhere) {
  const std::pair<const char*, int> cases[] = {
      {"rgba", 15}, {"ar", 9}, {"", 0}, {"RGBA", 0}, {"bgr", 7}, {"alpha", 8}, {"xyz", 0}, {"gg", 2},
  };
  for (const auto& [text, mask] : cases) {
    // Letters are combined with OR, not added: "gg" stays 2, and the two letters a in "alpha" give
    // 8 once while l, p and h are ignored.
    SCOPED_TRACE(text);
    EXPECT_EQ(parseWriteMask(text), mask);
  }
}

}  // namespace
}  // namespace bm::gfx
