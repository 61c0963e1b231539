#pragma once
// Loading the story: the main script runs its top level on a loader thread at
// start-up while the main thread waits for isScriptLoadComplete.
#include <functional>
#include <string>
#include <string_view>

#include "platform/quit.h"

namespace fv {

// Folder names of the story scripts under the data folder.
inline constexpr const char* kScriptsFolder = "data";
inline constexpr const char* kStoryLuaFolder = "lua";
inline constexpr const char* kMainScriptName = "main.lua";
inline constexpr size_t kLoaderStackSize = 0x200000;  // 2 MiB: deep story recursion at load

// "data/<script folder>/lua/main.lua", relative to the data folder.
std::string mainScriptPath(std::string_view scriptFolder);

// Starts loading and running the main script (path relative to the data
// folder) on its own thread, or on the calling thread when async is false.
// Does nothing while an earlier load is pending.
void luaDoFileAsync(const std::string& path, bool async = true);
// The loader's body: creates the state when needed, runs the main script's
// top level, and marks the load complete even when the script is missing.
void luaDoFileThread(std::string path);

bool isScriptLoadComplete();
// Waits on the main thread until the pending load completes. A quit request
// seen meanwhile interrupts the main script (it raises an error at its next
// instructions), so a top level that never returns cannot hold start-up.
// False when the wait ended that way.
bool waitForMainScript(const std::function<bool()>& quitRequested = bm::isQuitPending);
// Makes the running main script raise an error; the next load clears it.
void interruptScriptLoad();
void markScriptLoadComplete();
// True when the last load ended because the main script could not be read.
bool didScriptLoadFail();
// Why the last load could not run the story's scripts: the main script or a
// module it required could not be read, did not compile, or raised an error
// ("path:line: reason" and the traceback where there is one). Empty when the
// load ran through. Read it once the load is complete. A load with an error
// that no quit request interrupted has told it as a film failure.
const std::string& mainScriptLoadError();
// A story module that could not be read, did not compile or raised an error
// while it loaded: part of the load error during the start-up load. After
// it, the error is only the module's value, as any script error is dropped.
void noteStoryModuleError(const std::string& message);

void setStoryFolderName(std::string folderName);
const std::string& getStoryFolderName();
// The folder holding the story's "lua" folder: the main script's grandparent.
const std::string& getScriptRoot();
void setScriptRoot(std::string folder);

}  // namespace fv
