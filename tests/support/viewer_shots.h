#pragma once
// The play's screenshots: each step's picture is written, numbered in the
// order taken, to viewer_playthrough_screenshots/<test>/, so a failure can be
// looked at. Failures quote the file.
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "support/screen_picture.h"

namespace fw::viewer {

class ViewerWindow;

// The folder of a play's screenshots, where the window keeps its player's crash reports too.
std::filesystem::path playFolder(const std::string& testName);

class ViewerShots {
 public:
  ViewerShots(ViewerWindow& window, const std::string& testName);
  ~ViewerShots();
  ViewerShots(const ViewerShots&) = delete;
  ViewerShots& operator=(const ViewerShots&) = delete;

  // Grabs and writes the picture; gives the file name failures quote.
  std::string take(const std::string& step, bm::test::ScreenPicture* picture = nullptr);
  // Writes a picture already taken, named like take's.
  std::string keep(const std::string& step, const bm::test::ScreenPicture& picture);
  // Where a failure was seen, for its message.
  std::string where(const std::string& step, const std::string& shot) const;

  // The screenshot of a gesture, by step, for the checks made later.
  std::map<std::string, std::string> ofStep;

 private:
  std::string nextName(const std::string& step);
  // Screenshots are written beside the play: encoding one takes a busy machine
  // a good part of a second, which a node waiting on a timer cannot spare.
  void writeLater(const bm::test::ScreenPicture& picture, const std::string& name);

  ViewerWindow& m_window;
  std::filesystem::path m_folder;
  int m_count = 0;
  std::vector<std::future<void>> m_writing;
};

}  // namespace fw::viewer
