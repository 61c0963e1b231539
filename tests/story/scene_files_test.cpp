/*
 * Checks the lookups that lead from names to scene data: the layer written in a still's file name,
 * the coda entry of a node, the menu names in a registry and the path of a menu file. Input that
 * does not fit gives false, no entry, an empty list or an empty path, so a caller has to look at
 * the result before using it.
 */
#include "story/scene_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/hash_id.h"

namespace fv {
namespace {

TEST(ParseStillLayer, LayerComesFromTheSixthFieldOfTheStem) {
  struct Case {
    const char* name;
    bool found;
    int32_t layer;
  };
  // The stem runs from the last separator to the "=". The first name splits at its underscores
  // into e01, s021, 1, a, b and 2, so the sixth field gives layer 2.
  const Case cases[] = {
      {"e01_s021_1_a_b_2=door.png", true, 2},
      {"stills/e01/s021/e01_s021_1_a_b_4=x.png", true, 4},
      {"stills\\e01_s021_1_a_b_1=y.png", true, 1},
      {"e01_s021_1_a_b_z=door.png", true, 0},        // a non-digit gives layer 0
      {"e01_s021_1_a__=door.png", false, -1},        // empty sixth field
      {"e01_s021_1_a_b_2_c=door.png", false, -1},    // seven fields
      {"e01_s021_1_a_2=door.png", false, -1},        // five fields
      {"e01_s021_1_a_b_2.png", false, -1},           // no "=": no stem
      {"e01_s021_1_a_b_23=door.png", false, -1},     // an over-long sixth field
      {"a/b_c_d_e_f=/x_y.png", false, -1},           // the base name is after the last "/"
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that a failed parse leaves the caller's value untouched.
    int32_t layer = -1;
    EXPECT_EQ(parseStillLayer(c.name, layer), c.found) << c.name;
    EXPECT_EQ(layer, c.layer) << c.name;
  }
}

TEST(FindCoda, FixedNodeIgnoresTheVariableAndNumberedNodeMatchesIt) {
  // The variable is passed as a function and read only when an entry depends on it. This node's
  // entry does not, so the count has to stay at 0.
  int reads = 0;
  const auto entry = findCoda(bm::hashId("node_Interaction_S01_35b5b7"), [&] {
    ++reads;
    return nlohmann::json(4);
  });
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->menuId, bm::hashId("coda_screen_0.json"));
  EXPECT_EQ(entry->flag, 0);
  EXPECT_EQ(reads, 0);

  const uint32_t coda = bm::hashId("node_a24c3e");
  const auto three = findCoda(coda, [] { return nlohmann::json(3); });
  ASSERT_TRUE(three);
  EXPECT_EQ(three->coda, 3);
  EXPECT_EQ(three->menuId, bm::hashId("coda_screen_3.json"));
  EXPECT_EQ(three->flag, 1);

  EXPECT_FALSE(findCoda(coda, [] { return nlohmann::json(7); }));
  EXPECT_FALSE(findCoda(coda, [] { return nlohmann::json(); })) << "an unset variable matches nothing";
  EXPECT_FALSE(findCoda(coda, [] { return nlohmann::json("3"); })) << "text is not a number";
  EXPECT_FALSE(findCoda(bm::hashId("node_intro"), [] { return nlohmann::json(3); }));
}

TEST(MenuNamesFromRegistry, KeepsJsonNamesInRegistryOrder) {
  const auto registry = nlohmann::json::parse(
      R"({"menus": ["main_menu.json", "notes.txt", 5, "odr_menu.json", "main_menu.json"]})");
  // Only strings ending in ".json" pass, and a repeated name is kept, so the result can hold
  // duplicates.
  EXPECT_EQ(menuNamesFromRegistry(registry),
            (std::vector<std::string> {"main_menu.json", "odr_menu.json", "main_menu.json"}));
  EXPECT_TRUE(menuNamesFromRegistry(nlohmann::json::parse(R"({"other": 1})")).empty());
  EXPECT_TRUE(menuNamesFromRegistry(nlohmann::json::parse(R"({"menus": "main_menu.json"})")).empty());
  EXPECT_TRUE(menuNamesFromRegistry(nlohmann::json()).empty());
}

TEST(MenuFilePath, AppendsJsonAndStaysInTheMenuFolder) {
  EXPECT_EQ(menuFilePath("main_menu.json"), "data/menus/main_menu.json");
  EXPECT_EQ(menuFilePath("main_menu"), "data/menus/main_menu.json");
  // A name that would lead out of the menu folder gives an empty path, not a corrected one.
  EXPECT_EQ(menuFilePath("../config/resource_registry.json"), "");
  EXPECT_EQ(menuFilePath("/etc/passwd"), "");
  EXPECT_EQ(menuFilePath(""), "");
}

}  // namespace
}  // namespace fv
