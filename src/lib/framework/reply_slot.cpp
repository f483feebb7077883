/*
 * Settles a slot's promise when it is answered, overwritten or destroyed, with the held function
 * pointer marking the slot as open.
 */
#include "framework/reply_slot.h"

namespace halyx {

ReplySlot& ReplySlot::operator=(ReplySlot&& other) noexcept {
  if (this != &other) {
    // The promise held so far must be rejected first; the move below would otherwise free its
    // function uncalled.
    if (m_answer) reject("call dropped");
    m_answer = std::move(other.m_answer);
  }
  return *this;
}

ReplySlot::~ReplySlot() {
  if (m_answer) reject("call dropped");
}

void ReplySlot::answer(CallOutcome outcome) {
  if (!m_answer) return;
  // Moving the function out closes the slot before the call, so an answer made from within it is
  // ignored.
  auto answer = std::move(m_answer);
  (*answer)(std::move(outcome));
}

}  // namespace halyx
