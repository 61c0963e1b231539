#pragma once
// The film's files the player cannot start without, looked at before the
// window opens: the data folder, the runtime and render configurations (both
// JSON objects) and the story's main script. The script's own content is
// judged when it loads (a compile or load error fails the film then).
#include <string>
#include <string_view>

namespace bm {

// Empty when the film can be started; otherwise one line naming the file,
// the line where there is one, and the reason.
std::string findFilmFailure(std::string_view mainScriptPath);

}  // namespace bm
