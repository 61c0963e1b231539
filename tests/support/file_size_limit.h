#pragma once
// Lowers the process's largest writable file size for a scope, so a write
// stops part-way as it would on a full disk or in a crash. Each test runs in
// its own process under CTest, so nothing else is writing meanwhile.
#include <sys/resource.h>

#include <csignal>

namespace bm::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Past the limit a write fails with EFBIG instead of ending the process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_previous);
    rlimit lowered = m_previous;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_previous {};
  void (*m_previousHandler)(int) = SIG_DFL;
};

}  // namespace bm::test
