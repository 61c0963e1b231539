#pragma once
// The film's OpenGL fixture with the film's string table loaded, so that
// texts and fonts resolve in every language a viewer may pick.
#include <chrono>
#include <thread>

#include "film_opengl_fixture.h"
#include "framework/event_manager.h"
#include "framework/localization_manager.h"

namespace fv::testing {

class FilmTextsOpenGLTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    bm::createEventManager();
    m_texts = bm::createLocalizationManager();
    m_texts->init();  // the languages a player may pick
    m_texts->load("data/subtitles/loc_strings");
    // The tables load on their own thread; 10 s bounds the wait.
    for (int wait = 0; wait < 1000 && !m_texts->isLoaded(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_texts->isLoaded());
  }

  void TearDown() override {
    if (m_texts != nullptr) {
      m_texts->shutdown();
      bm::destroyLocalizationManager();
      bm::destroyEventManager();
    }
    FilmOpenGLTest::TearDown();
  }

  bm::LocalizationManagerImplementation* m_texts = nullptr;
};

}  // namespace fv::testing
