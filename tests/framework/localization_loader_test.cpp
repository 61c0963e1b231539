/*
 * Checks loading from real files on a background thread. A call to load takes a base path, to
 * which ".xml" and ".json" are added, and its thread fills the tables from whichever of the two
 * can be read. Where both hold a key, the JSON text wins. Text lookups, shutdown and deletion wait
 * for the thread, so the tests make such a call before checking results. Other calls from the main
 * thread may run while the tables are being filled, and one test overlaps them on purpose.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/localization_test_fixture.h"

namespace bm {
namespace {

using Texts = std::vector<std::string>;

// Initialises the manager before each test body, so lookups without a language use the one init
// selected. A fatal failure in SetUp keeps the test body from running.
class LocalizationLoaderTest : public test::LocalizationTest {
 protected:
  void SetUp() override {
    LocalizationTest::SetUp();
    ASSERT_TRUE(m_localization->init());
  }
  // Writes the same two fixtures under any base path. Pairs written this way have equal texts, so
  // only the loaded path tells which one was read.
  void writePair(const std::string& basePath) {
    writeDataFile(basePath + ".xml", test::fixtureText("localization_pair.xml"));
    writeDataFile(basePath + ".json", test::fixtureText("localization_pair.json"));
  }
};

TEST_F(LocalizationLoaderTest, LoadsBothFilesWithTheTableWinningOverTheScript) {
  writePair("pair");
  m_localization->load("pair");
  // No wait here: the lookup itself waits until both files are read.
  EXPECT_EQ(m_localization->getText("shared_key", 0), "From the table");
  EXPECT_TRUE(m_localization->isLoaded());
  EXPECT_EQ(m_localization->getText("shared_key", 1), "From the table");
  EXPECT_EQ(m_localization->getText("shared_key", 13), "De la table");
  EXPECT_EQ(m_localization->getText("script_only", 0), "Script only");
  EXPECT_EQ(m_localization->getText("menu-quit"), "Quit");
  // The JSON keys replace the list of key texts, which drops "script_only", while the ids from the
  // script are kept. That is why the indexes below run 0 and 1 for the script's keys and 2 for
  // "menu-quit", the first new one.
  EXPECT_EQ(m_localization->getKeyTexts(), (Texts{"menu-quit", "shared_key"}));
  EXPECT_EQ(m_localization->getKeyIndex(hashId("shared_key")), 0);  // first listed by the script
  EXPECT_EQ(m_localization->getKeyIndex(hashId("script_only")), 1);
  EXPECT_EQ(m_localization->getKeyIndex(hashId("menu-quit")), 2);
  EXPECT_EQ(m_localization->getLoadedPath(), "pair.json");
  EXPECT_EQ(m_localization->getFirstSubtitleStart(hashId("pair_clip")), 0);
  // Filling the tables from files does not count as a modification, whereas setText does.
  EXPECT_FALSE(m_localization->isModified());
}

TEST_F(LocalizationLoaderTest, EachFileLoadsWithoutTheOther) {
  writeDataFile("only_json.json", test::fixtureText("localization_pair.json"));
  m_localization->load("only_json");
  EXPECT_EQ(m_localization->getText("menu-quit", 13), "Quitter");
  EXPECT_EQ(m_localization->getLoadedPath(), "only_json.json");

  writeDataFile("only_xml.xml", test::fixtureText("localization_pair.xml"));
  m_localization->load("only_xml");
  // Shutdown serves as a wait here, and both lookups and later loads still work after it.
  m_localization->shutdown();
  EXPECT_EQ(m_localization->getText("script_only", 0), "Script only");
  EXPECT_EQ(m_localization->getLoadedPath(), "only_json.json") << "no JSON file read in the second load";
}

TEST_F(LocalizationLoaderTest, LookupsReturnOnceNeitherFileCouldBeRead) {
  // Both files exist but break off early. Waiting must end when the attempt is over and not only
  // when it succeeds, or the lookup below would never return.
  writeDataFile("broken.xml", "<script><body>");
  writeDataFile("broken.json", "{\"KEY\": [");
  m_localization->load("broken");
  EXPECT_EQ(m_localization->getText("anything"), "");
  EXPECT_TRUE(m_localization->isLoaded());
  EXPECT_EQ(m_localization->getLoadedPath(), "");
}

TEST_F(LocalizationLoaderTest, LoadingTheSameBasePathAgainLoadsAgain) {
  writePair("pair");
  m_localization->load("pair");
  EXPECT_EQ(m_localization->getText("menu-quit", 13), "Quitter");
  // The file is changed between two loads of the same base path; only a load that really reads it
  // again can give "Sortir".
  writeDataFile("pair.json", R"({"version": 1, "KEY": ["French"], "menu-quit": ["Sortir"]})");
  m_localization->load("pair");
  m_localization->shutdown();
  EXPECT_EQ(m_localization->getText("menu-quit", 13), "Sortir");
  EXPECT_EQ(m_localization->getLoadedPath(), "pair.json");

  // Only the loaded JSON file's own name, given as a base path, is skipped.
  writeDataFile("pair.json.json", R"({"version": 1, "KEY": ["French"], "menu-quit": ["Partir"]})");
  // This base path would read "pair.json.json", which exists and says "Partir". Keeping "Sortir"
  // shows that the load was skipped and did not merely fail to find a file.
  m_localization->load("pair.json");
  m_localization->shutdown();
  EXPECT_EQ(m_localization->getText("menu-quit", 13), "Sortir");

  writePair("other");
  m_localization->load("other");
  m_localization->load("");  // an empty path is never loaded
  m_localization->shutdown();
  EXPECT_EQ(m_localization->getLoadedPath(), "other.json");
}

TEST_F(LocalizationLoaderTest, ALookupAfterASecondLoadWaitsForThatLoad) {
  writePair("pair");
  m_localization->load("pair");
  // This lookup completes the first load. The next load must therefore withdraw the finished
  // state, or the lookup after it would return at once without the new text.
  EXPECT_EQ(m_localization->getText("menu-quit", 13), "Quitter");
  // A second film's texts, long enough that its thread is still reading when
  // the lookup comes: the lookup waits instead of reading the tables half-filled.
  std::string big = R"({"version": 1, "KEY": ["French"])";
  // Each entry begins with a comma because the object already holds two members. The key that is
  // looked up later stands at the very end of the file.
  for (int key = 0; key < 20000; ++key) big += ",\n\"filler_" + std::to_string(key) + "\": [\"x\"]";
  big += R"(, "last_key": ["Dernier"]})";
  writeDataFile("second.json", big);
  m_localization->load("second");
  EXPECT_EQ(m_localization->getText("last_key", 13), "Dernier");
  EXPECT_EQ(m_localization->getLoadedPath(), "second.json");
}

TEST_F(LocalizationLoaderTest, ShutdownWaitsForTheLoadThread) {
  writePair("pair");
  m_localization->load("pair");
  // Called straight after load, with no lookup in between, so it is shutdown alone that has to
  // wait until both files have been read.
  m_localization->shutdown();
  EXPECT_TRUE(m_localization->isLoaded());
  EXPECT_EQ(m_localization->getLoadedPath(), "pair.json");
}

TEST_F(LocalizationLoaderTest, DeletingTheManagerDuringALoadWaitsForIt) {
  writePair("pair");
  m_localization->load("pair");
  destroyLocalizationManager();
  EXPECT_EQ(instanceOf<LocalizationManagerImplementation>(), nullptr);
  // The object is gone, so the fixture's pointer is cleared to keep later code from using it.
  m_localization = nullptr;
}

// A script export large enough that the main thread works while it is stored.
std::string largeScript(int subsections) {
  std::string text = "<script><body><section name='big'>";
  for (int i = 0; i < subsections; ++i) {
    const std::string name = "clip_" + std::to_string(i);
    text += "<subsection name='" + name + "'><stage_audio><subtitles lang='en'>";
    text += "<subtitle start='0' stop='100000'>line " + std::to_string(i) + "</subtitle></subtitles></stage_audio>";
    text += "<description><script_line><source unique_name='key_" + std::to_string(i) + "'><text>text " +
            std::to_string(i) + "</text></source></script_line></description></subsection>";
  }
  return text + "</section></body></script>";
}

TEST_F(LocalizationLoaderTest, MainThreadCallsStaySafeWhileTheLoaderFillsTheTables) {
  constexpr int kSubsections = 4000;
  writeDataFile("big.xml", largeScript(kSubsections));
  writeDataFile("big.json", R"({"version": 1, "KEY": ["French"], "menu-quit": ["Quitter"]})");
  m_localization->load("big");
  int round = 0;
  // The loop makes no text lookup, because that would wait for the loader and end the overlap this
  // test is about.
  while (!m_localization->isLoaded()) {
    // The remainder keeps the name among those in the file: round 4001 asks for "clip_1".
    const std::string clip = "clip_" + std::to_string(round % kSubsections);
    m_events->post(hashId("clipPlayed"), {clip.c_str(), 0});
    m_localization->updateSubtitles(0.016f);
    // The main thread writes to the tables while the loader fills them. The prefix keeps these
    // keys apart from the loader's, so neither side overwrites the other's texts.
    m_localization->setText("typed_" + std::to_string(round), "typed", 1);
    (void)m_localization->getKeyIndex(hashId(clip));
    (void)m_localization->getFirstSubtitleStart(hashId(clip));
    (void)m_localization->getKeyTexts();
    ++round;
  }
  m_localization->shutdown();
  EXPECT_EQ(m_localization->getText("key_0", 0), "text 0");
  EXPECT_EQ(m_localization->getText("key_3999", 0), "text 3999");
  EXPECT_EQ(m_localization->getText("menu-quit", 13), "Quitter");
  // If the load ended before the first check of the loop, no round ran and "typed_0" was never
  // set, so an empty text is then correct.
  EXPECT_EQ(m_localization->getText("typed_0", 1), round > 0 ? "typed" : "");
  EXPECT_EQ(m_localization->getFirstSubtitleStart(hashId("clip_3999")), 0);
}

TEST_F(LocalizationLoaderTest, TheSampleFilmHasEnglishFrenchAndArabicTextsAndSubtitles) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  // The variable has to be set by whoever starts the tests. ASSERT is needed because building a
  // string from a null pointer is undefined.
  ASSERT_NE(source, nullptr);
  // The folders must exist first, since copy_file does not create them.
  std::filesystem::create_directories(m_temp / "data/subtitles");
  for (const char* extension : {".xml", ".json"}) {
    std::filesystem::copy_file(std::string(source) + "/data/subtitles/loc_strings" + extension,
                               m_temp / (std::string("data/subtitles/loc_strings") + extension));
  }
  m_localization->load("data/subtitles/loc_strings");
  EXPECT_EQ(m_localization->getText("menu-quit", 1), "Quit");
  EXPECT_EQ(m_localization->getText("menu-quit", 13), "Quitter");
  EXPECT_EQ(m_localization->getText("menu-quit", 5), "خروج");
  EXPECT_EQ(m_localization->getText("intro_b_mara_1", 13), "Il y a quelqu'un ?");
  EXPECT_EQ(m_localization->getText("intro_b_door", 0), "") << "flagged Non-Dialogue";
  m_localization->setUniqueName("node_cellar");
  // The unique name set above becomes part of the key, which makes it "choice_node_cellar_0".
  EXPECT_EQ(m_localization->getText(m_localization->makeUniqueKey("choice", 0), 13), "Descendre à la cave");

  for (LanguageId language : {1, 13, 5}) {
    m_localization->setTextLanguage(language);
    for (const char* clip : {"intro_a", "intro_b", "scene1_a"}) {
      // A start of 0 or more means the clip has lines in this language; -1 would mean it has none.
      EXPECT_GE(m_localization->getFirstSubtitleStart(hashId(clip)), 0) << clip << " " << language;
    }
  }
  // The language is chosen before the clip is posted, because a clip without lines in the text
  // language starts no track. The update then moves the track to 1500 ms, where one line is due.
  m_localization->setTextLanguage(5);
  EXPECT_TRUE(m_localization->isRightToLeft());
  m_events->post(hashId("clipPlayed"), {"scene1_a", 0});
  m_localization->updateSubtitles(1.5f);
  EXPECT_EQ(m_localization->getShownSubtitles(), (Texts{"ثيو: خذي الفانوس. سننزل معًا."}));
}

}  // namespace
}  // namespace bm
