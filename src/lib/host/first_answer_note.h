#pragma once
// Start-up benchmarks time the spawn of the process to the page's first native answer. When the
// variable HALYX_BENCH_FIRST_ANSWER_FILE names a file, the wall-clock time of the first answer
// (milliseconds since the epoch, with a fraction) is written there once; without it nothing is
// written. Header-only so that the benchmarks' reference program notes the same moment the same way.
// Main thread only.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace halyx {

class FirstAnswerNote {
 public:
  // `file` empty: the note is off.
  explicit FirstAnswerNote(std::string file) : m_file(std::move(file)) {}

  // Call as each answer leaves for the page; only the first is written.
  void note() {
    if (m_noted || m_file.empty()) return;
    m_noted = true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double ms = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    const std::unique_ptr<std::FILE, FileClose> out(std::fopen(m_file.c_str(), "w"));
    if (out) std::fprintf(out.get(), "%.3f\n", ms);
  }

 private:
  struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string m_file;
  bool m_noted = false;
};

// The process's note, set from the environment on first use.
inline FirstAnswerNote& first_answer_note() {
  static FirstAnswerNote note([] {
    const char* file = std::getenv("HALYX_BENCH_FIRST_ANSWER_FILE");
    return std::string(file ? file : "");
  }());
  return note;
}

}  // namespace halyx
