/*
 * Checks texts set by hand and the names from which keys are built. SetText writes into one
 * language's table and lists the key when it is new there, and English also fills the source text.
 * Lookups read exactly one language and give an empty string when it has no entry. The tests of
 * texts call init and loadNothing first; the tests of names need neither.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/localization_test_fixture.h"

namespace bm {
namespace {

using test::LocalizationTest;

TEST_F(LocalizationTest, SetTextListsAKeyOnceAndEnglishAlsoFillsTheSourceText) {
  ASSERT_TRUE(m_localization->init());
  loadNothing();
  m_localization->setText("greeting", "Hello", 1);
  // The second call replaces the text but must not list the key again, since it is already in the
  // English table.
  m_localization->setText("greeting", "Hello again", 1);
  EXPECT_EQ(m_localization->getKeyTexts(), std::vector<std::string>{"greeting"});
  EXPECT_EQ(m_localization->getKeyIndex(hashId("greeting")), 0);
  EXPECT_EQ(m_localization->getText("greeting", 1), "Hello again");
  EXPECT_EQ(m_localization->getText("greeting", 0), "Hello again");
  EXPECT_TRUE(m_localization->isModified());
}

TEST_F(LocalizationTest, SetTextInAnotherLanguageListsTheKeyForThatTableOnly) {
  ASSERT_TRUE(m_localization->init());
  loadNothing();
  m_localization->setText("greeting", "Bonjour", 13);
  m_localization->setText("greeting", "Hello", 1);
  m_localization->setText("farewell", "Au revoir", 13);
  // A key new to a language's table is listed again, as the key list records additions.
  EXPECT_EQ(m_localization->getKeyTexts(), (std::vector<std::string>{"greeting", "greeting", "farewell"}));
  // The index is 2 because "greeting" takes two places, one for French and one for English. The
  // source text that English fills adds no third.
  EXPECT_EQ(m_localization->getKeyIndex(hashId("farewell")), 2);
  EXPECT_EQ(m_localization->getText("greeting", 0), "Hello");
  // Only English is copied to the source text, so a key set in French alone has none.
  EXPECT_EQ(m_localization->getText("farewell", 0), "");
}

TEST_F(LocalizationTest, LookupsUseTheTextLanguageAndMissingTextsAreEmpty) {
  ASSERT_TRUE(m_localization->init());
  loadNothing();
  m_localization->setTextLanguage(13);
  // Without a language argument both setText and getText use the current text language, here
  // French.
  m_localization->setText("menu-quit", "Quitter");
  m_localization->setText("menu-quit", "Quit", 1);
  EXPECT_EQ(m_localization->getText("menu-quit"), "Quitter");
  EXPECT_EQ(m_localization->getText(hashId("menu-quit")), "Quitter");
  EXPECT_EQ(m_localization->getText(hashId("menu-quit"), 1), "Quit");
  // A text missing in one language is not borrowed from another, although French and English both
  // have this key.
  EXPECT_EQ(m_localization->getText("menu-quit", 5), "");
  EXPECT_EQ(m_localization->getText("no-such-key"), "");
  EXPECT_EQ(m_localization->getKeyIndex(hashId("no-such-key")), -1);
}

TEST_F(LocalizationTest, MakeUniqueKeyJoinsPrefixUniqueNameAndIndex) {
  m_localization->setUniqueName("node");
  EXPECT_EQ(m_localization->makeUniqueKey("choice", 3), "choice_node_3");
  // The index is written as a signed number, so -1 keeps its minus sign in the key.
  EXPECT_EQ(m_localization->makeUniqueKey("prompt", -1), "prompt_node_-1");
}

TEST_F(LocalizationTest, NamesKeepTheirIdsAndTheUniqueNameItsTime) {
  // The two setters return different things: this one the time it has stored, setSubsectionName
  // the hash of the name.
  const uint64_t time = m_localization->setUniqueName("node_cellar");
  EXPECT_EQ(time, m_localization->getUniqueNameTimeMs());
  EXPECT_EQ(m_localization->getUniqueNameId(), hashId("node_cellar"));
  EXPECT_EQ(m_localization->getUniqueName(), "node_cellar");
  EXPECT_EQ(m_localization->setSubsectionName("scene1_a"), hashId("scene1_a"));
  EXPECT_EQ(m_localization->getSubsectionName(), "scene1_a");
}

}  // namespace
}  // namespace bm
