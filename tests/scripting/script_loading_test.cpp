/*
 * Follows a story script from its bytes on disk to a running state. A file is read and made plain
 * text, an asynchronous load runs the main script's top level, and startStoryScript then calls
 * rungame. Loading the main script also sets the script root, so tests of require load one first.
 * Errors met during the load fail the film, while errors after the start are dropped. The last
 * tests stop a main script that does not return by reporting a quit to the waiting side.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/film_failure.h"
#include "scripting/lua_state.h"
#include "scripting/script_loading.h"
#include "scripting/script_searchers.h"
#include "scripting/signals.h"
#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

using namespace std::string_literals;

// The UTF-8 byte order mark, which Lua source may carry at its start.
const std::string kByteOrderMark = "\xEF\xBB\xBF";

class ScriptLoadingTest : public ScriptingTest {
 protected:
  // Loads a main script that does nothing but sets the script root, then runs code.
  void startWithRoot() { loadMainScript("function rungame() end"); }

  // require(name) through the state; returns the module's value as text.
  static std::string requireText(const std::string& name) {
    // The name is pasted into a Lua literal, so it must hold no quote or back-slash. tostring
    // makes a module value that is not text comparable, such as true.
    runLua("required = tostring(require('" + name + "'))");
    return globalText("required");
  }
};

TEST_F(ScriptLoadingTest, Rc4_MatchesThePublishedVector) {
  std::string text = "Plaintext";
  // The transform works in place on the string's own bytes. RC4 combines the text with a key
  // stream by exclusive or, so the same call both enciphers and deciphers.
  rc4Transform(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()), "Key");
  EXPECT_EQ(text, "\xBB\xF3\x16\xE8\xD9\x40\xAF\x0A\xD3"s);
}

TEST_F(ScriptLoadingTest, ReadScriptFile_MakesEveryFormPlain) {
  struct Case {
    const char* name;
    std::string fileBytes;
    std::string expectedText;
  };
  std::string taggedPlain = "bmenx = 1";
  std::string taggedPlainDeciphered = "x = 1";
  // Builds the expected text for a plain file that happens to begin with the four-byte tag. The
  // reader takes it for an enciphered one, drops "bmen" and runs the cipher over the remaining
  // five bytes of "x = 1".
  rc4Transform(std::span<uint8_t>(reinterpret_cast<uint8_t*>(taggedPlainDeciphered.data()), 5), kTestScriptKey);
  // Marks are removed after deciphering, since in an enciphered file they lie inside the cipher
  // text, and more than one is dropped. A file shorter than the tag cannot carry it and stays as
  // it is.
  const Case cases[] = {
      {"plain", "x = 1", "x = 1"},
      {"tag only", "bmen", ""},
      {"shorter than the tag", "bm", "bm"},
      {"empty", "", ""},
      {"plain with mark", kByteOrderMark + "x = 1", "x = 1"},
      {"enciphered", encipher("x = 1"), "x = 1"},
      {"enciphered with mark", encipher(kByteOrderMark + "x = 1"), "x = 1"},
      {"enciphered with two marks", encipher(kByteOrderMark + kByteOrderMark + "x = 1"), "x = 1"},
      {"plain text beginning with the tag", taggedPlain, taggedPlainDeciphered},
  };
  for (const Case& testCase : cases) {
    writeDataFile("data/script.lua", testCase.fileBytes);
    const std::optional<ScriptText> script = readScriptFile("data/script.lua");
    // An empty file is a script with empty text; having no value is kept for a file that could not
    // be read.
    ASSERT_TRUE(script.has_value()) << testCase.name;
    EXPECT_EQ(script->text(), testCase.expectedText) << testCase.name;
    // The text is followed by a zero byte outside its length, so it can also be used as a C
    // string.
    EXPECT_EQ(script->c_str()[script->length], '\0') << testCase.name;
  }
}

TEST_F(ScriptLoadingTest, ReadScriptFile_GivesNothingForAMissingFileOrWithoutKey) {
  EXPECT_FALSE(readScriptFile("data/missing.lua").has_value());
  writeDataFile("data/secret.lua", encipher("x = 1"));
  setScriptKey("");
  EXPECT_FALSE(readScriptFile("data/secret.lua").has_value());
}

TEST_F(ScriptLoadingTest, MainScriptPath_IsUnderTheStoryFoldersLuaFolder) {
  EXPECT_EQ(mainScriptPath("maple_script"), "data/maple_script/lua/main.lua");
  EXPECT_EQ(mainScriptPath("story"), kTestMainScript);
}

TEST_F(ScriptLoadingTest, MissingMainScript_EndsTheLoadAsFailed) {
  // No main script has been written, so there is no file to read. The load still has to end, or
  // the wait would not return.
  luaDoFileAsync("data/story/lua/main.lua");
  waitForScriptLoad();
  EXPECT_TRUE(didScriptLoadFail());
  // A failed load leaves a state in place, and starting the story afterwards is harmless: it just
  // does not run.
  ASSERT_NE(getLuaState(), nullptr);
  startStoryScript("");
  EXPECT_FALSE(isScriptRunning());
}

TEST_F(ScriptLoadingTest, LoaderThread_SetsTheScriptRootAndRunsTheTopLevel) {
  // Combines the cipher and the mark with a real load. The global loaded is set by the top level
  // during the load, while started needs rungame and so appears after the start.
  loadMainScript(encipher(kByteOrderMark + "loaded = 'yes' function rungame() started = 'yes' end"));
  EXPECT_FALSE(didScriptLoadFail());
  // The root is the folder above lua: data/story for data/story/lua/main.lua.
  EXPECT_EQ(getScriptRoot(), dataPath("data/story"));
  EXPECT_EQ(globalText("loaded"), "yes");
  startStoryScript("");
  EXPECT_TRUE(isScriptRunning());
  EXPECT_EQ(globalText("started"), "yes");
}

TEST_F(ScriptLoadingTest, MainScriptCompileError_CompletesTheLoadWithAUsableState) {
  loadMainScript("function rungame( end");
  EXPECT_TRUE(isScriptLoadComplete());
  // Unlike a missing file, a script that does not compile counts as a completed load. The error is
  // kept elsewhere, by mainScriptLoadError and the film failure.
  EXPECT_FALSE(didScriptLoadFail());
  // The error message must not stay on the stack, where later calls would find it.
  EXPECT_EQ(lua_gettop(getLuaState()), 0);
  runLua("x = 1");
  startStoryScript("");
  EXPECT_FALSE(isScriptRunning());
}

// A story that cannot be loaded is a film that cannot be played: the load
// keeps the first error met, naming the file and the line, and tells it as a
// film failure; a main script that runs through leaves no error.
TEST_F(ScriptLoadingTest, LoadErrors_NameTheFileAndLineAndFailTheFilm) {
  const std::string mainFile = dataPath(kTestMainScript);
  const std::string moduleFile = dataPath("data/story/lua/broken_module.lua");
  struct Case {
    const char* what;
    std::string mainSource;
    std::string moduleSource;  // of broken_module.lua
    std::string errorStart;    // empty: no error
    const char* errorAlsoHas;
  };
  const Case cases[] = {
      {"runs through", "function rungame() end", "", "", ""},
      {"main does not compile", "x = 1\nfunction rungame( end", "", mainFile + ":2:", "expected near 'end'"},
      {"main raises", "x = 1\nerror('no lighthouse')", "", mainFile + ":2: no lighthouse", "stack traceback"},
      {"module does not compile", "require 'broken_module'\nfunction rungame() end", "x = 1\n\nreturn = = 1",
       moduleFile + ":3:", ""},
      {"module raises", "require 'broken_module'\nfunction rungame() end", "local t = nil\nreturn t.field",
       moduleFile + ":2:", "stack traceback"},
      {"module missing", "require 'absent_module'\nfunction rungame() end", "",
       "cannot read story module 'absent_module'", ""},
  };
  for (const Case& check : cases) {
    SCOPED_TRACE(check.what);
    // The failure outlasts a load, so without this a later case could pass on the failure of an
    // earlier one.
    bm::clearFilmFailure();
    // Otherwise the file from an earlier case would still be there for the cases that bring no
    // module.
    std::filesystem::remove(dataPath("data/story/lua/broken_module.lua"));
    if (!check.moduleSource.empty()) writeDataFile("data/story/lua/broken_module.lua", check.moduleSource);
    // A new state also begins with an empty package.loaded, so require reads the module again.
    closeLuaState();
    loadMainScript(check.mainSource);
    const std::string error = mainScriptLoadError();
    if (check.errorStart.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_FALSE(bm::hasFilmFailed());
      continue;
    }
    EXPECT_TRUE(error.starts_with(check.errorStart)) << error;
    EXPECT_NE(error.find(check.errorAlsoHas), std::string::npos) << error;
    EXPECT_TRUE(bm::hasFilmFailed());
  }
  bm::clearFilmFailure();
}

// After the start a script error is dropped, a story module's included:
// nothing is written, the film has not failed, and the story goes on
// receiving calls.
TEST_F(ScriptLoadingTest, ScriptErrorsAfterTheStart_AreDroppedAndTheStoryGoesOn) {
  // The counter goes up before the line that raises, so a count of 2 proves that the second signal
  // was still handed to the function after the first one failed.
  loadMainScript("received = 0\nfunction rungame() end\n"
                 "function signal(name, value)\n  received = received + 1\n  local node = nil\n  return node.clips\nend\n");
  // Shows that the load itself was without error, so the checks at the end speak about the time
  // after the start.
  ASSERT_EQ(mainScriptLoadError(), "");
  startStoryScript("");
  writeDataFile("data/story/lua/late_module.lua", "local t = nil\nreturn t.field");
  ::testing::internal::CaptureStderr();
  sendSignal("node_shore", 0);
  sendSignal("node_shore", 0);
  // The failed require does not raise in the calling script; it returns the error text as the
  // module's value.
  const std::string lateModule = requireText("late_module");
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "");
  EXPECT_EQ(globalNumber("received"), 2) << "the script kept receiving calls";
  EXPECT_NE(lateModule.find("late_module.lua:2:"), std::string::npos) << "the error is the module's value";
  EXPECT_EQ(mainScriptLoadError(), "");
  EXPECT_FALSE(bm::hasFilmFailed());
}

TEST_F(ScriptLoadingTest, NulByte_EndsTheMainScriptButNotAModule) {
  // The s suffix keeps the zero byte: a plain literal would end there when made into a
  // std::string.
  writeDataFile("data/story/lua/withnul.lua", "return \"a\0b\""s);
  // What follows the zero byte is not valid Lua, so the load works only if the text ends there.
  // The module is read by its full length instead, and its string of a, zero and b has length 3.
  loadMainScript("x = 1\0 x = 2 this is not Lua"s);
  EXPECT_EQ(globalNumber("x"), 1);
  runLua("withnulLength = #require 'withnul'");
  EXPECT_EQ(globalNumber("withnulLength"), 3);
}

TEST_F(ScriptLoadingTest, RequireXAndLuaX_LoadTheSameFileAsTwoModules) {
  // Counts its own runs. Lua caches a module under the name it was required by, so "x" and "lua/x"
  // run the file once each and the third require comes from the cache, which makes 2.
  writeDataFile("data/story/lua/x.lua", "loads = (loads or 0) + 1 return 'x module'");
  startWithRoot();
  EXPECT_EQ(requireText("x"), "x module");
  EXPECT_EQ(requireText("lua/x"), "x module");
  EXPECT_EQ(requireText("x"), "x module");
  EXPECT_EQ(globalNumber("loads"), 2);
}

TEST_F(ScriptLoadingTest, EncipheredModule_LoadsLikeAPlainOne) {
  writeDataFile("data/story/lua/secret.lua", encipher("return 'deciphered'"));
  startWithRoot();
  EXPECT_EQ(requireText("secret"), "deciphered");
}

TEST_F(ScriptLoadingTest, ModuleValues) {
  struct Case {
    const char* name;
    std::string source;
    std::string expectedValueStart;  // the text the value starts with
  };
  // An error names the module's file and line.
  const std::string compileErrorFile = dataPath("data/story/lua/compile_error.lua");
  const std::string runtimeErrorFile = dataPath("data/story/lua/runtime_error.lua");
  // A module that returns several values gives the last one, and one that returns none gives true.
  // Errors become the value too, compared by their start because more text may follow the message.
  const Case cases[] = {
      {"two_values", "return 'first', 'second'", "second"},
      {"no_value", "local x = 1", "true"},
      {"compile_error", "return = = 1", compileErrorFile + ":1:"},
      {"runtime_error", "error('broken module')", runtimeErrorFile + ":1: broken module"},
  };
  for (const Case& testCase : cases) writeDataFile("data/story/lua/"s + testCase.name + ".lua", testCase.source);
  startWithRoot();
  for (const Case& testCase : cases) {
    const std::string value = requireText(testCase.name);
    EXPECT_TRUE(value.starts_with(testCase.expectedValueStart)) << testCase.name << ": " << value;
  }
  EXPECT_TRUE(requireText("absent").starts_with("cannot read story module 'absent'"));
}

TEST_F(ScriptLoadingTest, ModuleNamesThatLeaveTheScriptFolders_AreRefusedLikeMissingOnes) {
  // Files the names would reach, were they followed.
  writeDataFile("outside.lua", "return 'escaped to the data folder'");
  writeDataFile("data/story/outside.lua", "return 'escaped from lua'");
  // This file lies inside the script folder, so "lua/../inside" shows that a parent step is
  // refused even where the path would end up in a permitted place.
  writeDataFile("data/story/lua/inside.lua", "return 'inside'");
  bm::test::TempFolder elsewhere;
  std::filesystem::create_directories(elsewhere.path());
  std::ofstream(elsewhere / "absolute.lua") << "return 'escaped anywhere'";
  startWithRoot();
  // Covers parent steps with both kinds of slash, at the start and in the middle, a bare "..", an
  // absolute path and a leading back-slash.
  for (const std::string& name : {"../outside"s, "..\\outside"s, "lua/../../outside"s, "lua/../inside"s,
                                  "a/../../outside"s, ".."s, elsewhere / "absolute", "\\outside"s}) {
    SCOPED_TRACE(name);
    // Through a global: a back-slash would be an escape inside a Lua literal.
    lua_pushstring(getLuaState(), name.c_str());
    lua_setglobal(getLuaState(), "moduleName");
    runLua("required = tostring(require(moduleName))");
    // The answer is the same as for a missing module, though for several of these names a file
    // does exist.
    EXPECT_TRUE(globalText("required").starts_with("cannot read story module '" + name + "'"));
  }
  // Names with dots that are no parent step still load.
  writeDataFile("data/story/lua/..dots...lua", "return 'dotted'");
  // The name "..dots.." plus ".lua" is the file written above. Refusing any name that contains two
  // dots would wrongly reject it.
  EXPECT_EQ(requireText("..dots.."), "dotted");
  EXPECT_EQ(requireText("inside"), "inside");
  EXPECT_EQ(requireText("lua/inside"), "inside");
}

TEST_F(ScriptLoadingTest, PlainDataModule_IsTriedBeforeTheStoryModule) {
  writeDataFile("data/shared.lua", "return 'data module'");
  writeDataFile("data/story/lua/shared.lua", "return 'story module'");
  // A data module that does not compile does not end the search: the story module of the same name
  // is used, and the error does not become the value.
  writeDataFile("data/broken.lua", "return = = 1");
  writeDataFile("data/story/lua/broken.lua", "return 'story fallback'");
  startWithRoot();
  EXPECT_EQ(requireText("shared"), "data module");
  EXPECT_EQ(requireText("broken"), "story fallback");
}

TEST_F(ScriptLoadingTest, LibrarySearchPaths_CannotSubstituteStoryModules) {
  bm::test::TempFolder elsewhere;
  const std::string impostor = "return 'impostor'";
  for (const char* name : {"impostor.lua", "impostor.so"}) {
    std::ofstream(elsewhere / name) << impostor;
  }
  writeDataFile("data/story/lua/impostor.lua", "return 'story module'");

  const std::string oldDirectory = std::filesystem::current_path();
  // Lua's built-in search paths include the current folder, so the impostor is placed there as
  // well as on the environment's paths.
  std::filesystem::current_path(elsewhere.path());
  // Set before the state is created, because Lua reads these variables when it opens the package
  // library. The names ending in _5_2 take precedence over the plain ones, so both are set.
  setenv("LUA_PATH", (elsewhere / "?.lua").c_str(), 1);
  setenv("LUA_PATH_5_2", (elsewhere / "?.lua").c_str(), 1);
  setenv("LUA_CPATH", (elsewhere / "?.so").c_str(), 1);
  setenv("LUA_CPATH_5_2", (elsewhere / "?.so").c_str(), 1);
  startWithRoot();
  const std::string value = requireText("impostor");
  // The folder and the variables belong to the whole process and are put back before the checks,
  // so later tests do not inherit them.
  std::filesystem::current_path(oldDirectory);
  for (const char* variable : {"LUA_PATH", "LUA_PATH_5_2", "LUA_CPATH", "LUA_CPATH_5_2"}) unsetenv(variable);

  EXPECT_EQ(value, "story module");
  runLua("libraryPaths = package.path .. '|' .. package.cpath");
  // With both paths empty, just the separator remains.
  EXPECT_EQ(globalText("libraryPaths"), "|");
}

TEST_F(ScriptLoadingTest, SearchersFollowTheLibrarysOwn) {
  createLuaState();
  runLua("searcherCount = #package.searchers");
  // Lua's own four searchers come first, then the two for scripts. Their order decides which
  // module wins: data at 5 is asked before story at 6.
  EXPECT_EQ(globalNumber("searcherCount"), 6);
  lua_State* state = getLuaState();
  lua_getglobal(state, "package");
  lua_getfield(state, -1, "searchers");
  lua_rawgeti(state, -1, 5);
  EXPECT_EQ(lua_tocfunction(state, -1), &dataScriptSearcher);
  // The function just pushed lies on top, so the searchers table is now at -2.
  lua_rawgeti(state, -2, 6);
  EXPECT_EQ(lua_tocfunction(state, -1), &storyScriptSearcher);
  lua_settop(state, 0);
}


// ---- a main script that never returns

TEST_F(ScriptLoadingTest, EndlessMainScript_IsInterruptedOnceAQuitIsRequested) {
  struct Case {
    const char* what;
    const char* source;
  };
  // Three ways not to return. The coroutine has a Lua thread of its own, apart from the main one,
  // and a tail call uses no further stack, so the recursion does not end by itself in a stack
  // overflow.
  for (const Case& check : {Case{"loop", "before = 1 while true do end"},
                            Case{"loop in a coroutine", "before = 1 coroutine.wrap(function() while true do end end)()"},
                            Case{"recursion in a tail call", "before = 1 local function spin() return spin() end spin()"}}) {
    SCOPED_TRACE(check.what);
    writeDataFile(kTestMainScript, check.source);
    luaDoFileAsync(kTestMainScript);
    int asked = 0;
    // The quit arrives at the wait's third look.
    bm::clearFilmFailure();
    // The wait asks the function repeatedly and gives up on the script when it first answers true,
    // here on the third call. The result false means that the main script did not run through.
    EXPECT_FALSE(waitForMainScript([&] { return ++asked >= 3; }));
    EXPECT_TRUE(isScriptLoadComplete());
    EXPECT_FALSE(didScriptLoadFail());
    EXPECT_FALSE(bm::hasFilmFailed()) << "a quit during the load is no fault of the film";
    // What the script did before it was stopped remains in the state.
    EXPECT_EQ(globalNumber("before"), 1);
    EXPECT_EQ(lua_gettop(getLuaState()), 0);
    runLua("after = 2");  // the state stays usable
    EXPECT_EQ(globalNumber("after"), 2);
  }
}

TEST_F(ScriptLoadingTest, WaitWithoutAQuit_RunsTheWholeMainScriptEvenAfterAnInterruptedLoad) {
  writeDataFile(kTestMainScript, "while true do end");
  luaDoFileAsync(kTestMainScript);
  // The quit is reported at the first question, so this load is interrupted and could leave a stop
  // request behind.
  EXPECT_FALSE(waitForMainScript([] { return true; }));
  // The next load starts without the earlier interruption, and its loop runs
  // past many interrupt checks.
  writeDataFile(kTestMainScript, "total = 0 for step = 1, 100000 do total = total + step end");
  luaDoFileAsync(kTestMainScript);
  EXPECT_TRUE(waitForMainScript([] { return false; }));
  // The sum of 1 to 100000 is 100000 * 100001 / 2 = 5000050000; a loop cut short would give less.
  EXPECT_EQ(globalNumber("total"), 5000050000.0);
  // A long loop must also run to its end in an ordinary call after the load.
  runLua("function spin() for step = 1, 100000 do end return 'done' end spun = spin()");
  EXPECT_EQ(globalText("spun"), "done");
}

}  // namespace
}  // namespace fv::test
