#pragma once
// Where a viewer finds things in the sample film, read from the film's own
// files (its menus, its story script, its timelines, its strings), never from
// the running player. Positions are in window pixels of a window the size of
// the film's declared video resolution.
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/screen_picture.h"

namespace fw::viewer {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline nlohmann::json readJson(const std::filesystem::path& path) {
  return nlohmann::json::parse(readText(path), nullptr, false);
}

struct MenuOption {
  std::string key;   // the string id, also its localisation key
  std::string text;  // the menu file's own (English) text
  std::string target;
  int x = 0;
  int y = 0;
};

struct MenuLayout {
  std::string name;
  bool hasPanel = false;
  bm::test::PixelBox panel;
  std::vector<MenuOption> options;
};

// One menu file, or several drawn together ("v2_settings_base, v2_settings_options").
inline MenuLayout readMenu(const std::filesystem::path& dataFolder, const std::string& names) {
  MenuLayout layout;
  layout.name = names;
  std::stringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const nlohmann::json menu = readJson(dataFolder / "menus" / (name + ".json"));
    if (!menu.is_object()) continue;
    for (const nlohmann::json& entity : menu.value("entities", nlohmann::json::array())) {
      const nlohmann::json position = entity.value("m_transform", nlohmann::json::object()).value("m_pos", nlohmann::json::object());
      const nlohmann::json scale = entity.value("m_transform", nlohmann::json::object()).value("m_scale", nlohmann::json::object());
      const int x = static_cast<int>(position.value("x", 0.0));
      const int y = static_cast<int>(position.value("y", 0.0));
      if (entity.contains("m_texture") &&
          entity["m_texture"].value("m_file", nlohmann::json::object()).value("filepath", "").find("menu_panel") !=
              std::string::npos) {
        const int halfWidth = static_cast<int>(scale.value("x", 0.0));
        const int halfHeight = static_cast<int>(scale.value("y", 0.0));
        layout.hasPanel = true;
        layout.panel = {x - halfWidth, y - halfHeight, x + halfWidth - 1, y + halfHeight - 1};
      }
      if (entity.contains("m_choice") && entity.contains("m_text")) {
        layout.options.push_back({entity["m_text"].value("idstring", ""), entity["m_text"].value("text", ""),
                                  entity["m_choice"].value("m_target", ""), x, y});
      }
    }
  }
  return layout;
}

inline const MenuOption* findOption(const MenuLayout& layout, const std::string& key) {
  for (const MenuOption& option : layout.options)
    if (option.key == key) return &option;
  return nullptr;
}

// What the story script gives a node: its text choices and swipes, at
// fractions of the picture.
struct ScriptChoice {
  std::string text;
  double posX = -1.0;  // negative: the script gives no position
  double posY = -1.0;
  int id = 0;  // its choiceIndex: what the script reads back, and the player records, as the choice picked
};

struct ScriptSwipe {
  double posX = 0.5, posY = 0.5, dirX = 1.0, dirY = 0.0, distance = 200.0, speed = 200.0;
};

// A wide clip seen through the panning camera: where its opening view looks
// (degrees) and how much of the clip's width and height the clip spans.
struct PanoramaView {
  double fov = 60.0;
  double yaw = 180.0;
  double pitch = 0.0;
  double longitudeSpan = 360.0;  // the script's "latitudeRange": degrees across the clip's width
  double latitudeSpan = 180.0;   // its "longitudeRange": degrees down the clip's height
};

struct ScriptNode {
  std::vector<ScriptChoice> choices;
  std::vector<ScriptSwipe> swipes;
  std::string clip;  // the clip the node plays on its first layer: its picture
  std::optional<PanoramaView> panorama;  // set when that clip is seen through the panning camera
  // How long the node waits for the viewer before it moves on by itself (its
  // script's timer, in seconds); unset for a node that waits for as long as it takes.
  std::optional<double> timeoutSeconds;
};

inline double numberAfter(const std::string& line, const std::string& name, double fallback) {
  const std::regex pattern("\\b" + name + "\\s*=\\s*(-?[0-9.]+)");
  std::smatch match;
  return std::regex_search(line, match, pattern) ? std::stod(match[1].str()) : fallback;
}

inline std::map<std::string, ScriptNode> readScriptNodes(const std::filesystem::path& gameScript) {
  std::map<std::string, ScriptNode> nodes;
  std::istringstream lines(readText(gameScript));
  const std::regex function("^function (node_[A-Za-z0-9_]+)\\(\\)");
  const std::regex choiceText("addTextChoice\\(.*\\btext\\s*=\\s*\"([^\"]*)\"");
  const std::regex firstLayerClip("playClip\\(\"([^\"]+)\",\\s*0\\b");
  // A node's wait: the seconds handed to waitUntil (its "end, 30, \"name\")"), or the bound of a
  // "queryTimer(...) >= N" loop; either may be one of the script's local numbers.
  const std::regex waitUntilSeconds("\\bend,\\s*([A-Za-z_0-9.]+),\\s*\"[A-Za-z_]+\"\\)");
  const std::regex timerBound("queryTimer\\(\"[A-Za-z_]+\"\\)\\s*>=\\s*([A-Za-z_0-9.]+)");
  const std::regex localNumber("^local ([A-Za-z_]+) = ([0-9.]+)");
  std::map<std::string, double> localNumbers;
  std::string line, node;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, localNumber)) localNumbers[match[1].str()] = std::stod(match[2].str());
    if (std::regex_search(line, match, function)) node = match[1].str();
    if (node.empty()) continue;
    if (std::regex_search(line, match, waitUntilSeconds) || std::regex_search(line, match, timerBound)) {
      const std::string bound = match[1].str();
      if (localNumbers.count(bound) != 0) {
        nodes[node].timeoutSeconds = localNumbers[bound];
      } else if (!bound.empty() && (std::isdigit(static_cast<unsigned char>(bound.front())) != 0)) {
        nodes[node].timeoutSeconds = std::stod(bound);
      }
    }
    if (nodes[node].clip.empty() && std::regex_search(line, match, firstLayerClip)) nodes[node].clip = match[1].str();
    if (line.find("panning = true") != std::string::npos) nodes[node].panorama = PanoramaView {};
    if (nodes[node].panorama && line.find("fov =") != std::string::npos) {
      PanoramaView& view = *nodes[node].panorama;
      view.fov = numberAfter(line, "fov", view.fov);
      view.yaw = numberAfter(line, "yaw", view.yaw);
      view.pitch = numberAfter(line, "pitch", view.pitch);
    }
    if (nodes[node].panorama && line.find("Range =") != std::string::npos) {
      PanoramaView& view = *nodes[node].panorama;
      view.longitudeSpan = numberAfter(line, "latitudeRange", view.longitudeSpan);
      view.latitudeSpan = numberAfter(line, "longitudeRange", view.latitudeSpan);
    }
    if (std::regex_search(line, match, choiceText)) {
      nodes[node].choices.push_back({match[1].str(), numberAfter(line, "posX", -1.0), numberAfter(line, "posY", -1.0),
                                     static_cast<int>(numberAfter(line, "choiceIndex", 0.0))});
    } else if (line.find("addSwipe(") != std::string::npos) {
      nodes[node].swipes.push_back({numberAfter(line, "posX", 0.5), numberAfter(line, "posY", 0.5),
                                    numberAfter(line, "dirX", 1.0), numberAfter(line, "dirY", 0.0),
                                    numberAfter(line, "dist", 200.0), numberAfter(line, "speed", 200.0)});
    }
  }
  return nodes;
}

// The piano: the melody the script's comment gives, and the band (from the
// top, of the given count) each key region covers.
// The piano's keys are bands across the picture, the top C first; a key's
// number is its band's, counted from the top as 0.
struct PianoLayout {
  std::vector<int> melody;  // keys
  int bandCount = 13;
};

inline std::vector<int> numbersIn(const std::string& text) {
  std::vector<int> numbers;
  const std::regex number("[0-9]+");
  for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) numbers.push_back(std::stoi(it->str()));
  return numbers;
}

inline PianoLayout readPiano(const std::filesystem::path& gameScript) {
  PianoLayout piano;
  const std::string script = readText(gameScript);
  std::smatch match;
  if (std::regex_search(script, match, std::regex("melody is ([0-9, ]+)"))) piano.melody = numbersIn(match[1].str());
  if (std::regex_search(script, match, std::regex("shows its ([0-9]+) keys"))) piano.bandCount = std::stoi(match[1].str());
  return piano;
}

// The points a node's timelines place its on-screen guide at (fractions of the picture).
inline std::vector<std::pair<double, double>> readGuidePath(const std::filesystem::path& timelines,
                                                            const std::string& node) {
  std::vector<std::pair<double, double>> path;
  const nlohmann::json all = readJson(timelines);
  if (!all.is_object() || !all.contains(node)) return path;
  for (const nlohmann::json& layer : all[node].value("Timelines", nlohmann::json::array())) {
    if (!layer.is_array()) continue;
    for (const nlohmann::json& timeline : layer) {
      if (timeline.value("animName", "") != "GuiPos") continue;
      for (const nlohmann::json& point : timeline.value("floatData", nlohmann::json::array()))
        path.emplace_back(point.value("f0", 0.0), point.value("f1", 0.0));
    }
  }
  return path;
}

// The film's strings: language names in their order, and each key's text per language.
struct FilmStrings {
  std::vector<std::string> languages;
  std::map<std::string, std::vector<std::string>> texts;

  std::string text(const std::string& key, std::size_t language) const {
    const auto found = texts.find(key);
    return found == texts.end() || language >= found->second.size() ? std::string() : found->second[language];
  }
};

inline FilmStrings readStrings(const std::filesystem::path& stringsFile) {
  FilmStrings strings;
  const nlohmann::json all = readJson(stringsFile);
  if (!all.is_object()) return strings;
  for (const auto& [key, value] : all.items()) {
    if (!value.is_array()) continue;
    std::vector<std::string> row;
    for (const nlohmann::json& text : value) row.push_back(text.is_string() ? text.get<std::string>() : std::string());
    if (key == "KEY") {
      strings.languages = row;
    } else {
      strings.texts[key] = row;
    }
  }
  return strings;
}

inline std::pair<int, int> videoResolution(const std::filesystem::path& runtimeConfig) {
  const nlohmann::json config = readJson(runtimeConfig);
  if (config.is_object()) {
    for (const auto& [platform, settings] : config.items()) {
      if (settings.is_object() && settings.contains("video_resolution"))
        return {settings["video_resolution"].value("width", 1280), settings["video_resolution"].value("height", 720)};
    }
  }
  return {1280, 720};
}

}  // namespace fw::viewer
