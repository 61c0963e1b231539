/*
 * Reads the start of a small text file into a stack buffer and collects the decimal numbers that
 * follow a label. The result's found flag stays unset both when the file cannot be opened and when
 * no line starts with the label.
 */
#include "platform/proc_status_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace bm {

ProcLineNumbers procLineNumbers(const char* path, const char* label) {
  ProcLineNumbers line;
  // A task's status is under 2 KiB; its NSpid line comes in its first half.
  char text[4096];
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return line;
  size_t length = 0;
  // A read may return less than asked, so it repeats until end, error or a full buffer, keeping
  // one byte for the terminator.
  while (length + 1 < sizeof text) {
    const ssize_t part = read(file, text + length, sizeof text - 1 - length);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) break;
    length += static_cast<size_t>(part);
  }
  close(file);
  text[length] = '\0';
  const size_t labelLength = std::strlen(label);
  const char* start = text;
  // Only line starts are compared, so the label inside another line is passed over.
  while (start != nullptr && std::strncmp(start, label, labelLength) != 0) {
    start = std::strchr(start, '\n');
    if (start != nullptr) ++start;
  }
  if (start == nullptr) return line;
  line.found = true;
  const char* cursor = start + labelLength;
  for (;;) {
    // strtol would go on past the line's end through blank space.
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    if (*cursor == '\n' || *cursor == '\0') break;
    char* end = nullptr;
    const long number = std::strtol(cursor, &end, 10);
    if (end == cursor) break;
    if (line.count < kMostProcLineNumbers) line.numbers[line.count] = number;
    ++line.count;
    cursor = end;
  }
  line.count = line.count < kMostProcLineNumbers ? line.count : kMostProcLineNumbers;
  return line;
}

}  // namespace bm
