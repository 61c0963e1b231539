#pragma once
// Stand-ins for what a font bake and the waits for it depend on: the clock
// the waits are measured on, a font file whose bake does not end, and one
// whose bake is held at its opening until the test lets it go on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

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

// A copy of a font file whose next opening waits until release: the test
// holds a write lease on it, which that opening breaks, and the kernel holds
// the opening until the lease is given up (or, at the latest, for the
// system's lease-break time, 45 s by default). A bake held so has begun and
// has read nothing yet; let go, it reads the whole font. Released at the end
// of the scope at the latest.
class HeldFontFile {
 public:
  HeldFontFile(const std::string& font, std::string path) : m_path(std::move(path)) {
    std::error_code error;
    if (!std::filesystem::copy_file(font, m_path, std::filesystem::copy_options::overwrite_existing, error)) return;
    // A write lease is taken only while no other descriptor has the file open.
    m_holder = ::open(m_path.c_str(), O_RDONLY);
    if (m_holder >= 0 && ::fcntl(m_holder, F_SETLEASE, F_WRLCK) != 0) release();
    // No owner: the break of the lease sends no SIGIO (which would end the test).
    if (m_holder >= 0) ::fcntl(m_holder, F_SETOWN, 0);
  }
  ~HeldFontFile() {
    release();
    ::unlink(m_path.c_str());
  }
  HeldFontFile(const HeldFontFile&) = delete;
  HeldFontFile& operator=(const HeldFontFile&) = delete;

  // False where the copy or the lease could not be made (a file system
  // without leases).
  bool held() const { return m_holder >= 0; }
  const std::string& path() const { return m_path; }

  // Waits until an opening of the file is held (the lease then shows its
  // break under way); false when none came before the bound, which only
  // keeps a test from hanging.
  bool awaitOpening(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (held() && ::fcntl(m_holder, F_GETLEASE) == F_WRLCK) {
      if (std::chrono::steady_clock::now() >= giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return held();
  }

  // Gives the lease up: an opening held goes on, and later ones do not wait.
  void release() {
    if (m_holder < 0) return;
    ::fcntl(m_holder, F_SETLEASE, F_UNLCK);
    ::close(m_holder);
    m_holder = -1;
  }

 private:
  std::string m_path;
  int m_holder = -1;
};

}  // namespace bm::test
