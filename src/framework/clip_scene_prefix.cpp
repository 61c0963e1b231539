#include "framework/clip_scene_prefix.h"

namespace bm {

std::string clipScenePrefix(std::string_view clipPath) {
  std::string_view name = clipPath;
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string_view::npos) name = name.substr(separator + 1);

  // A dot only starts an extension when some other character comes before it,
  // so ".hidden" keeps its whole name.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.find_first_not_of('.') < dot) name = name.substr(0, dot);

  return std::string(name.substr(0, name.find('_')));
}

}  // namespace bm
