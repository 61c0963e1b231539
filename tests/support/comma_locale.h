#pragma once
// Switches LC_NUMERIC to a locale whose decimal point is a comma, for tests
// of text that must read the same in every locale. The locale is compiled
// into a temporary folder with localedef (no installed locale needed);
// active() is false when that fails, and the destructor restores the
// previous locale.
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace bm::test {

class CommaLocale {
 public:
  CommaLocale() : m_previous(std::setlocale(LC_NUMERIC, nullptr)) {
    std::ofstream(m_folder / "comma_source") << "comment_char %\nescape_char /\nLC_NUMERIC\n"
                                                "decimal_point \",\"\nthousands_sep \".\"\ngrouping 3\n"
                                                "END LC_NUMERIC\n";
    // -c: the source defines LC_NUMERIC only, which localedef warns about.
    const std::string command = "localedef -c -i '" + (m_folder / "comma_source") + "' -f ANSI_X3.4-1968 '" +
                                (m_folder / "comma") + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return;
    const char* locationBefore = std::getenv("LOCPATH");
    if (locationBefore != nullptr) m_previousLocation = locationBefore;
    m_hadLocation = locationBefore != nullptr;
    setenv("LOCPATH", m_folder.path().c_str(), 1);
    m_active = std::setlocale(LC_NUMERIC, "comma") != nullptr;
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, m_previous.c_str());
    if (m_hadLocation) {
      setenv("LOCPATH", m_previousLocation.c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const { return m_active; }

 private:
  TempFolder m_folder;
  std::string m_previous;
  std::string m_previousLocation;
  bool m_hadLocation = false;
  bool m_active = false;
};

}  // namespace bm::test
