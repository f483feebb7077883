/*
 * Stands in for the shell's dialogs by recording each request and replying from state set up
 * beforehand. Picks consume queued answers in order, and a failure set by fail_next is used up by
 * the next open, reveal or pick, whichever comes first. One mutex guards the records, the answers
 * and the failure.
 */
#include "platform/sim/sim_shell_dialogs.h"

namespace halyx::platform::sim {

// Callers already hold m_mutex. The swap leaves m_failure empty, so one failure affects one call.
std::optional<std::string> SimShellDialogs::take_failure() {
  std::optional<std::string> failure;
  failure.swap(m_failure);
  return failure;
}

Result<void> SimShellDialogs::open_folder(const std::string& folder) {
  std::lock_guard lock(m_mutex);
  if (auto failure = take_failure()) return fail(*failure);
  m_opened.push_back(folder);
  return {};
}

Result<void> SimShellDialogs::reveal_file(const std::string& file) {
  std::lock_guard lock(m_mutex);
  if (auto failure = take_failure()) return fail(*failure);
  m_revealed.push_back(file);
  return {};
}

Result<std::vector<std::string>> SimShellDialogs::pick_paths(const PickRequest& request) {
  std::lock_guard lock(m_mutex);
  // Recorded before the failure check, so a failed pick is still listed, unlike a failed open or
  // reveal.
  m_picks.push_back(request);
  // Returning here leaves the queued answers untouched for the next pick.
  if (auto failure = take_failure()) return fail(*failure);
  if (m_answers.empty()) return std::vector<std::string>{};
  auto answer = std::move(m_answers.front());
  m_answers.pop_front();
  if (request.kind == PickRequest::Kind::Folder && answer.size() > 1) answer.resize(1);
  if (request.kind == PickRequest::Kind::Files && !request.multiple && answer.size() > 1) answer.resize(1);
  return answer;
}

void SimShellDialogs::queue_pick_answer(std::vector<std::string> paths) {
  std::lock_guard lock(m_mutex);
  m_answers.push_back(std::move(paths));
}

void SimShellDialogs::fail_next(std::string error) {
  std::lock_guard lock(m_mutex);
  // Replaces a failure still pending; failures do not queue up as answers do.
  m_failure = std::move(error);
}

std::vector<std::string> SimShellDialogs::opened_folders() const {
  std::lock_guard lock(m_mutex);
  return m_opened;
}

std::vector<std::string> SimShellDialogs::revealed_files() const {
  std::lock_guard lock(m_mutex);
  return m_revealed;
}

std::vector<PickRequest> SimShellDialogs::pick_requests() const {
  std::lock_guard lock(m_mutex);
  return m_picks;
}

}  // namespace halyx::platform::sim
