// The sample film's story choices and menus laid out as the engine lays them
// out (the film's fonts on the OpenGL device, the engine's text layout, the
// places the film's script and menu files give, the film's choice styles),
// in every text language the film's string table lists: no text leaves the
// picture or its menu's panel, and no two texts of one screen touch, also
// while the pointer enlarges one of them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/menu_lifecycle.h"
#include "film_texts_opengl_fixture.h"
#include "framework/hash_id.h"
#include "framework/language_table.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "gfx/text_layout.h"
#include "gfx/text_placement.h"
#include "story/engine_config.h"

namespace fv::testing {
namespace {

// Two texts closer than this read as one.
constexpr float kTextGap = 8.0f;
// The panel's frame is drawn inside its rectangle.
constexpr float kPanelFrame = 14.0f;
constexpr float kDefaultWrap = 0.9f;
constexpr const char* kPanelTexture = "data/textures/menu_panel.dds";
constexpr uint64_t kSwitchMenuFlag = 0x80000;
constexpr int32_t kMenuGroup = 1;

struct Box {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  bool insideOf(const Box& outer) const {
    return left >= outer.left && right <= outer.right && top >= outer.top && bottom <= outer.bottom;
  }
  bool apartFrom(const Box& other) const {
    return left >= other.right + kTextGap || other.left >= right + kTextGap || top >= other.bottom + kTextGap ||
           other.top >= bottom + kTextGap;
  }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "(" << box.left << ", " << box.top << ") - (" << box.right << ", " << box.bottom << ")";
}

// One text as the film places it: its words in one language, its font, its
// line width and where its centre and baseline sit.
struct PlacedText {
  std::string text;
  std::string fontName;
  float wrap = kDefaultWrap;
  float x = 0.0f, y = 0.0f;
  bool isChoice = false;  // grows by the choice styles
  bool drifts = false;    // its characters wobble (the story's choices)
  bool isState = false;   // a setting's On or Off beside its toggle
};

std::string readFile(const std::string& relative) {
  std::ifstream file(std::string(FW_BIN_DIR) + "/" + relative);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

nlohmann::json readJson(const std::string& relative) { return nlohmann::json::parse(readFile(relative)); }

// A text choice the script adds: the fields of its table.
struct ScriptChoice {
  std::string node;
  std::string uniqueName;  // of its localised text
  std::map<std::string, std::string> fields;
};

// The text choices of the story script, read from the script's own text:
// every addTextChoice with a text, with the localisation name in force where
// the call stands.
std::vector<ScriptChoice> scriptChoices() {
  const std::string script = readFile("data/maple_script/lua/game.lua");
  const std::regex field(R"re((\w+)\s*=\s*("[^"]*"|[-\w.]+))re");
  std::vector<ScriptChoice> found;
  std::string node, name;
  const std::regex any(
      R"re(function\s+(node_\w+)\s*\(\)|setLocalizationUniqueName\("(\w+)"|addTextChoice\(\s*\w+\s*,\s*\{([^}]*)\})re");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), any); it != std::sregex_iterator(); ++it) {
    const std::smatch& match = *it;
    if (match[1].matched) {
      node = match[1].str();
      name = node;  // until the node names its texts otherwise
    } else if (match[2].matched) {
      name = match[2].str();
    } else {
      ScriptChoice choice {node, name, {}};
      const std::string table = match[3].str();
      for (auto f = std::sregex_iterator(table.begin(), table.end(), field); f != std::sregex_iterator(); ++f) {
        std::string value = (*f)[2].str();
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        choice.fields[(*f)[1].str()] = value;
      }
      if (choice.fields.count("text") != 0) found.push_back(std::move(choice));
    }
  }
  return found;
}

float fieldNumber(const std::map<std::string, std::string>& fields, const std::string& key) {
  const auto it = fields.find(key);
  return it == fields.end() ? 0.0f : std::stof(it->second);
}

class FilmTextLayoutTest : public FilmTextsOpenGLTest {
 protected:
  void SetUp() override {
    FilmTextsOpenGLTest::SetUp();
    if (!m_ready) return;
    // The film's size, in its platform's section of the runtime configuration.
    const nlohmann::json runtime = readJson("data/config/runtime_config.json");
    for (const auto& section : runtime) {
      if (!section.is_object() || !section.contains("video_resolution")) continue;
      m_picture = Box {0.0f, 0.0f, section["video_resolution"]["width"].get<float>(),
                       section["video_resolution"]["height"].get<float>()};
    }
    ASSERT_GT(m_picture.right, 0.0f);
    readEngineConfig(m_config, readJson("data/config/frame_weave_config.json"));
    const nlohmann::json strings = readJson("data/subtitles/loc_strings.json");
    for (const auto& name : strings["KEY"])
      m_languages.push_back(m_texts->languageFromName(name.get<std::string>().c_str()));
  }

  void TearDown() override {
    m_fonts.clear();  // before the resource cache goes
    FilmTextsOpenGLTest::TearDown();
  }

  // The film's font of that name for a language, once it is ready.
  bm::Font* font(const std::string& name, bm::LanguageId language) {
    bm::ResourceManager* cache = bm::ResourceManager::instance();
    const uint32_t id = bm::resolveFontByName(name, language);
    // As the engine's text does: the lookup waits for the font's bake.
    for (int poll = 0; poll < 600; ++poll) {
      if (bm::ResourceRef<bm::Font*> found = cache->findReadyFont(id)) {
        bm::Font* payload = found.payload();
        m_fonts.push_back(std::move(found));
        return payload;
      }
      bm::ResourceRef<bm::Font*> registered = cache->findResource<bm::Font*>(id);
      if (registered && registered->hasFlags(bm::kResourceFailed)) break;
      registered.release();
      cache->update(1.0f / 60.0f);
    }
    ADD_FAILURE() << "font " << name << " never became ready";
    return nullptr;
  }

  // The box the engine's layout gives the text: centred on its place, its
  // first line's baseline there, lines broken at the wrap width of the
  // picture, grown about its place by the scale.
  Box layoutBox(const PlacedText& placed, bm::LanguageId language, float scale) {
    bm::TextLayout layout;
    layout.font = font(placed.fontName, language);
    layout.horizontalAlignment = bm::kAlignCentre;
    layout.verticalAlignment = bm::kAlignBaseline;
    layout.maximumWidth = placed.wrap * m_picture.right;
    std::vector<bm::GlyphQuad> quads;
    if (layout.font != nullptr) bm::layoutGlyphs(layout, placed.text, quads);
    EXPECT_FALSE(quads.empty()) << placed.text;
    Box box {1e9f, 1e9f, -1e9f, -1e9f};
    for (const bm::GlyphQuad& quad : quads) {
      bm::TextPoint first, opposite;
      quad.getRect(first, opposite);
      box.left = std::min({box.left, first.x, opposite.x});
      box.right = std::max({box.right, first.x, opposite.x});
      box.top = std::min({box.top, first.y, opposite.y});
      box.bottom = std::max({box.bottom, first.y, opposite.y});
    }
    return Box {placed.x + scale * box.left, placed.y + scale * box.top, placed.x + scale * box.right,
                placed.y + scale * box.bottom};
  }

  // The largest scale a choice takes, resting or under the pointer, over
  // the four styles of the normal and the easier-reading tables; and how far
  // its characters drift from their place.
  float choiceScale(bool hovered) const {
    float largest = 0.0f;
    for (bool easy : {false, true}) {
      for (int32_t layer = 0; layer < 4; ++layer) {
        const ChoiceLayerStyle& style = m_config.getChoiceLayerStyle(layer, easy);
        largest = std::max(largest, hovered ? std::max(style.scale, style.hoveredScale) : style.scale);
      }
    }
    return largest;
  }
  float choiceDrift(bool horizontal) const {
    float largest = 0.0f;
    for (bool easy : {false, true}) {
      for (int32_t layer = 0; layer < 4; ++layer) {
        const ChoiceLayerStyle& style = m_config.getChoiceLayerStyle(layer, easy);
        const float drift = horizontal ? std::abs(style.offset.x) + std::abs(style.wobbliness.x)
                                       : std::abs(style.offset.y) + std::abs(style.wobbliness.y);
        largest = std::max(largest, drift);
      }
    }
    return largest;
  }

  // Every text of a screen inside the area and apart from the others, with
  // no choice and then each choice in turn under the pointer.
  void expectLaidOut(const std::vector<PlacedText>& texts, const Box& area, bm::LanguageId language) {
    for (size_t hovered = 0; hovered <= texts.size(); ++hovered) {
      if (hovered < texts.size() && !texts[hovered].isChoice) continue;
      std::vector<Box> boxes;
      for (size_t i = 0; i < texts.size(); ++i) {
        const PlacedText& placed = texts[i];
        Box box = layoutBox(placed, language, placed.isChoice ? choiceScale(i == hovered) : 1.0f);
        if (placed.drifts) {
          box.left -= choiceDrift(true);
          box.right += choiceDrift(true);
          box.top -= choiceDrift(false);
          box.bottom += choiceDrift(false);
        }
        EXPECT_TRUE(box.insideOf(area)) << "\"" << placed.text << "\" at " << box << " leaves " << area;
        boxes.push_back(box);
      }
      for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
          EXPECT_TRUE(boxes[i].apartFrom(boxes[j]))
              << "\"" << texts[i].text << "\" " << boxes[i] << " and \"" << texts[j].text << "\" " << boxes[j];
        }
      }
    }
  }

  std::string localised(const std::string& key, const std::string& fallback, bm::LanguageId language) {
    const std::string text = key.empty() ? std::string() : m_texts->getText(key, language);
    return text.empty() ? fallback : text;
  }

  Box m_picture;
  EngineConfig m_config;
  std::vector<bm::LanguageId> m_languages;

 private:
  std::vector<bm::ResourceRef<bm::Font*>> m_fonts;
};

TEST_F(FilmTextLayoutTest, StoryChoicesStandApartInsideThePictureInEveryLanguage) {
  const std::vector<ScriptChoice> choices = scriptChoices();
  ASSERT_GE(choices.size(), 8u);  // the shore, the cellar, the fog and the timed node
  ASSERT_GE(m_languages.size(), 3u);
  std::map<std::string, std::vector<const ScriptChoice*>> byNode;
  for (const ScriptChoice& choice : choices) byNode[choice.node].push_back(&choice);
  for (bm::LanguageId language : m_languages) {
    for (const auto& [node, members] : byNode) {
      SCOPED_TRACE(node + " in language " + std::to_string(language));
      std::vector<PlacedText> texts;
      std::set<std::string> indexes;
      for (const ScriptChoice* choice : members) {
        const std::string index = choice->fields.count("choiceIndex") != 0 ? choice->fields.at("choiceIndex") : "0";
        EXPECT_TRUE(indexes.insert(index).second) << "two choices share index " << index;
        PlacedText placed;
        placed.text = localised("choice_" + choice->uniqueName + "_" + index, choice->fields.at("text"), language);
        placed.fontName = "choice_font";
        placed.x = fieldNumber(choice->fields, "posX") * m_picture.right;
        placed.y = fieldNumber(choice->fields, "posY") * m_picture.bottom;
        placed.isChoice = true;
        placed.drifts = true;
        texts.push_back(placed);
      }
      expectLaidOut(texts, m_picture, language);
    }
  }
}

// The four choice layers draw one text each: a layer that sits, grows or
// drifts otherwise, or blurs its whole text, shows as an offset or blurred
// copy of it. The characters' own blur as they fade in is theirs to keep.
TEST_F(FilmTextLayoutTest, ChoiceLayersDrawTheirTextsOverEachOther) {
  for (bool easy : {false, true}) {
    SCOPED_TRACE(easy ? "easier reading" : "normal");
    const ChoiceLayerStyle& first = m_config.getChoiceLayerStyle(0, easy);
    for (int32_t layer = 0; layer < 4; ++layer) {
      const ChoiceLayerStyle& style = m_config.getChoiceLayerStyle(layer, easy);
      EXPECT_EQ(style.blurriness, 0.0f) << "layer " << layer;
      EXPECT_EQ(style.scale, first.scale) << "layer " << layer;
      EXPECT_EQ(style.hoveredScale, first.hoveredScale) << "layer " << layer;
      const auto axes = [](bm::Vec3 v) { return std::vector<float> {v.x, v.y, v.z}; };
      EXPECT_EQ(axes(style.offset), axes(first.offset)) << "layer " << layer;
      EXPECT_EQ(axes(style.wobbliness), axes(first.wobbliness)) << "layer " << layer;
    }
  }
}

// The screens a viewer meets: each menu file alone, the menus the engine
// shows together for the pause menu and the settings, and the menus each
// menu choice switches to.
std::vector<std::vector<std::string>> menuScreens() {
  std::set<std::vector<std::string>> screens;
  const std::string folder = std::string(FW_BIN_DIR) + "/data/menus";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".json") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    screens.insert({file});
    const nlohmann::json menu = readJson("data/menus/" + file);
    for (const auto& entity : menu.value("entities", nlohmann::json::array())) {
      if (!entity.contains("m_choice")) continue;
      const nlohmann::json& choice = entity["m_choice"];
      if ((choice.value("m_flags", uint64_t {0}) & kSwitchMenuFlag) == 0) continue;
      std::vector<std::string> screen;
      std::stringstream targets(choice.value("m_target", std::string()));
      for (std::string name; std::getline(targets, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty()) screen.push_back(name.find(".json") == std::string::npos ? name + ".json" : name);
      }
      screens.insert(screen);
    }
  }
  for (bool pauseOpen : {false, true}) {
    for (bool loggedOn : {false, true}) {
      for (bm::LanguageId language : {bm::LanguageId {1}, bm::kRightToLeftLanguage})
        screens.insert(pauseMenuFiles(pauseOpen, loggedOn, language));
    }
  }
  return {screens.begin(), screens.end()};
}

TEST_F(FilmTextLayoutTest, MenuTextsStandApartInsideTheirPanelInEveryLanguage) {
  const std::vector<std::vector<std::string>> screens = menuScreens();
  ASSERT_GE(screens.size(), 20u);
  for (bm::LanguageId language : m_languages) {
    for (const std::vector<std::string>& screen : screens) {
      std::string name;
      for (const std::string& file : screen) name += file + " ";
      // The language pages lay out one page of the film's languages at a
      // time with their own paging, and are left out here.
      if (name.find("v2_lang_") != std::string::npos || name.find("v2_arrow_") != std::string::npos) continue;
      SCOPED_TRACE(name + "in language " + std::to_string(language));
      std::vector<PlacedText> texts;
      Box area = m_picture;
      int panels = 0;
      for (const std::string& file : screen) {
        const nlohmann::json menu = readJson("data/menus/" + file);
        for (const auto& entity : menu.value("entities", nlohmann::json::array())) {
          const nlohmann::json& transform = entity.value("m_transform", nlohmann::json::object());
          const nlohmann::json position = transform.value("m_pos", nlohmann::json::object());
          const nlohmann::json texture = entity.value("m_texture", nlohmann::json::object());
          if (texture.value("m_file", nlohmann::json::object()).value("filepath", "") == kPanelTexture) {
            // The panel is a unit quad from -1 to 1 grown by its scale.
            const nlohmann::json scale = transform.value("m_scale", nlohmann::json::object());
            const float x = position.value("x", 0.0f), y = position.value("y", 0.0f);
            const float halfWidth = scale.value("x", 1.0f), halfHeight = scale.value("y", 1.0f);
            area = Box {x - halfWidth + kPanelFrame, y - halfHeight + kPanelFrame, x + halfWidth - kPanelFrame,
                        y + halfHeight - kPanelFrame};
            ++panels;
          }
          if (!entity.contains("m_text")) continue;
          const nlohmann::json& words = entity["m_text"];
          PlacedText placed;
          placed.text = localised(words.value("idstring", std::string()), words.value("text", std::string()), language);
          if (words.contains("variable")) {
            // A setting's state shows its value's word; the longer word is laid out.
            const std::string on = localised("on-capitalised", "On", language);
            const std::string off = localised("off-capitalised", "Off", language);
            placed.text = on.size() > off.size() ? on : off;
            placed.isState = true;
          }
          placed.x = position.value("x", 0.0f);
          placed.y = position.value("y", 0.0f);
          placed.wrap = words.value("wrapPercent", 0.0f) > 0.0f ? words.value("wrapPercent", 0.0f) : kDefaultWrap;
          placed.isChoice = entity.contains("m_choice");
          if (placed.isChoice) {
            // A menu choice takes the menu's choice font, any other the story's.
            placed.fontName = entity["m_choice"].value("m_group", 0) == kMenuGroup ? "menu_choice_font" : "choice_font";
          } else {
            placed.fontName = words.value("font", std::string("default_font"));
          }
          texts.push_back(placed);
        }
      }
      // One panel and one title at a time.
      EXPECT_LE(panels, 1);
      int titles = 0;
      for (const PlacedText& placed : texts) titles += placed.isChoice || placed.isState ? 0 : 1;
      if (panels == 1) {
        EXPECT_LE(titles, 1);
      }
      expectLaidOut(texts, area, language);
    }
  }
}

}  // namespace
}  // namespace fv::testing
