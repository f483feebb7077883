#pragma once
// The simulated folder window, reveal and picker: every call is recorded, and the picker answers
// what a test scripted (cancel when nothing is queued). Safe from any thread.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell_dialogs.h"

namespace halyx::platform::sim {

class SimShellDialogs final : public ShellDialogs {
 public:
  Result<void> open_folder(const std::string& folder) override;
  Result<void> reveal_file(const std::string& file) override;
  Result<std::vector<std::string>> pick_paths(const PickRequest& request) override;

  // The next picker answers these paths (an empty list is a cancel).
  void queue_pick_answer(std::vector<std::string> paths);
  // The next call of any kind fails with this system text.
  void fail_next(std::string error);

  std::vector<std::string> opened_folders() const;
  std::vector<std::string> revealed_files() const;
  std::vector<PickRequest> pick_requests() const;

 private:
  std::optional<std::string> take_failure();

  mutable std::mutex m_mutex;  // guards every field below
  std::vector<std::string> m_opened;
  std::vector<std::string> m_revealed;
  std::vector<PickRequest> m_picks;
  std::deque<std::vector<std::string>> m_answers;
  std::optional<std::string> m_failure;
};

}  // namespace halyx::platform::sim
