#pragma once
// Stand-ins for the two things a font wait depends on: the clock it is
// measured on, and a font file whose bake does not end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "gfx/font_loading.h"

namespace bm::test {

// The font wait clock, running a second ahead at every look, so a wait runs
// out its bound after three looks; it counts the looks. Every wait of the
// main thread for a font is measured on this clock, so no look means no
// wait. The monotonic clock comes back at the end of the scope.
class CountingFontWaitClock {
 public:
  CountingFontWaitClock() {
    setFontWaitClockForTests([this] {
      ++m_looks;
      return m_now += 1000;
    });
  }
  ~CountingFontWaitClock() { setFontWaitClockForTests({}); }
  CountingFontWaitClock(const CountingFontWaitClock&) = delete;
  CountingFontWaitClock& operator=(const CountingFontWaitClock&) = delete;

  int looks() const { return m_looks; }

 private:
  uint64_t m_now = 0;
  int m_looks = 0;
};

// A font file on a drive that stalls: a named pipe nobody writes into, so a
// bake that opens it waits until release lets it go on (it then finds a file
// it cannot read and fails). Released at the end of the scope at the latest.
class StalledFontFile {
 public:
  explicit StalledFontFile(std::string path) : m_path(std::move(path)) {
    m_made = mkfifo(m_path.c_str(), 0600) == 0;
  }
  ~StalledFontFile() {
    release();
    if (m_writer >= 0) ::close(m_writer);
    ::unlink(m_path.c_str());
  }
  StalledFontFile(const StalledFontFile&) = delete;
  StalledFontFile& operator=(const StalledFontFile&) = delete;

  bool made() const { return m_made; }
  const std::string& path() const { return m_path; }

  // Opening the pipe for reading and writing never blocks. Held open, it is
  // the writer that a bake opening the pipe waits for, now or later.
  void release() {
    if (m_made && m_writer < 0) m_writer = ::open(m_path.c_str(), O_RDWR);
  }

 private:
  std::string m_path;
  bool m_made = false;
  int m_writer = -1;
};

}  // namespace bm::test
