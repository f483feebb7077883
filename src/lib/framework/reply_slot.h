#pragma once
// The page's promise for one call. It is answered exactly once: a second answer is ignored and a
// slot destroyed unanswered rejects the call, so no path can leave a promise hanging by accident.
// Movable; the answer function may run on any thread (the host marshals it to the main loop).

#include <functional>
#include <memory>

#include "framework/call.h"

namespace halyx {

class ReplySlot {
 public:
  using AnswerFn = std::function<void(CallOutcome)>;

  ReplySlot() = default;
  explicit ReplySlot(AnswerFn answer) : m_answer(std::make_unique<AnswerFn>(std::move(answer))) {}
  ReplySlot(ReplySlot&&) noexcept = default;
  ReplySlot& operator=(ReplySlot&& other) noexcept;
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot();

  bool is_open() const { return m_answer != nullptr; }
  void answer(CallOutcome outcome);
  void resolve(Json value) { answer(CommandReply(std::move(value))); }
  void reject(std::string message) { answer(fail(std::move(message))); }
  // Closes the slot without answering; the answer function is released uncalled. Used only for a
  // call with a wrong invoke key, whose promise must never settle.
  void abandon() { m_answer.reset(); }

 private:
  std::unique_ptr<AnswerFn> m_answer;
};

}  // namespace halyx
