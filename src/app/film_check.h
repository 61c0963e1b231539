#pragma once
// The film's files the player cannot start without, looked at before the
// window opens: the data folder, the runtime and render configurations (both
// JSON objects) and the story's main script; and the other JSON files the
// start reads from the film (registry, engine configuration, the story's
// text, variables and timelines, shader libraries, menus), each of which may
// be absent but, when there, must hold a JSON object. The script's own
// content is judged when it loads (a compile or load error fails the film
// then).
#include <string>
#include <string_view>

namespace bm {

// Empty when the film can be started; otherwise one line naming the file,
// the line and column where there are, and the reason.
std::string findFilmFailure(std::string_view scriptFolder);

}  // namespace bm
