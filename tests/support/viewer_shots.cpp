/*
 * Numbers a play's pictures and writes them as PNG files on threads of their own. Taking or
 * keeping a picture settles its name at once, while the encoding runs on a copy, so names follow
 * the order of the calls whichever write ends first. The destructor waits for the writes still
 * running.
 */
#include "support/viewer_shots.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "support/viewer_window.h"

namespace fw::viewer {
namespace {

constexpr int kEncodingNiceness = 10;

}  // namespace

std::filesystem::path playFolder(const std::string& testName) {
  return std::filesystem::path("viewer_playthrough_screenshots") / testName;
}

ViewerShots::ViewerShots(ViewerWindow& window, const std::string& testName)
    : m_window(window), m_folder(playFolder(testName)) {
  // This empties the folder of whatever an earlier play left, crash reports included, so make the
  // shots before a run whose reports are to stay.
  std::filesystem::remove_all(m_folder);
  std::filesystem::create_directories(m_folder);
}

ViewerShots::~ViewerShots() {
  for (std::future<void>& writing : m_writing) writing.wait();
}

std::string ViewerShots::nextName(const std::string& step) {
  char prefix[16];
  // The count rises first: a first step "menu" gives "001_menu.png".
  std::snprintf(prefix, sizeof prefix, "%03d_", ++m_count);
  return prefix + step + ".png";
}

std::string ViewerShots::take(const std::string& step, bm::test::ScreenPicture* picture) {
  bm::test::ScreenPicture taken = m_window.grab();
  const std::string name = nextName(step);
  // Must come before the move below, which empties the picture writeLater copies.
  writeLater(taken, name);
  if (picture != nullptr) *picture = std::move(taken);
  return name;
}

std::string ViewerShots::keep(const std::string& step, const bm::test::ScreenPicture& picture) {
  const std::string name = nextName(step);
  writeLater(picture, name);
  return name;
}

std::string ViewerShots::where(const std::string& step, const std::string& shot) const {
  return m_window.meter.pace() + " [step " + step + ", screenshot " + (m_folder / shot).string() + "]";
}

void ViewerShots::writeLater(const bm::test::ScreenPicture& picture, const std::string& name) {
  m_writing.push_back(std::async(std::launch::async, [picture, path = (m_folder / name).string()] {
    // Encoding is the one thing of the play that can wait: it yields to the looks and the hand.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kEncodingNiceness);
    bm::test::savePng(picture, path);
  }));
}

}  // namespace fw::viewer
