/*
 * Passes simulated input to hook procedures on the threads that installed them, and answers
 * keyboard-state and key-translation calls. The injecting thread queues a call in deliver and
 * waits; the hook thread picks it up in get_message, runs the procedure and reports it done. Two
 * locks are involved: the world's model lock may be held while m_mutex is taken, but m_mutex must
 * be released before the model lock is taken, or the two threads could block each other.
 */
#include "platform/sim/sim_hooks.h"

#include <fmt/format.h>

#include "platform/sim/sim_input.h"

namespace halyx::platform::sim {
namespace {

constexpr std::uint16_t k_dead_key = 0xE2;      // gives a dead '^'
constexpr std::uint16_t k_two_unit_key = 0xDF;  // gives U+1F600, two UTF-16 units
constexpr std::uint32_t k_dead_bit = 0x80000000u;

// Shared by all instances, hence atomic; m_mutex guards just one of them.
std::atomic<std::uint32_t> g_next_thread_id{9001};
thread_local std::uint32_t t_thread_id = 0;

}  // namespace

// The caller holds m_mutex. A thread keeps its number for life, but each instance has its own
// queues, so the queue is ensured on each call.
std::uint32_t SimInputHooks::thread_id_locked() {
  if (t_thread_id == 0) t_thread_id = g_next_thread_id++;
  m_queues.try_emplace(t_thread_id);
  return t_thread_id;
}

std::uint32_t SimInputHooks::get_current_thread_id() {
  std::lock_guard lock(m_mutex);
  return thread_id_locked();
}

Result<HookHandle> SimInputHooks::set_windows_hook_ex_mouse(MouseHookProc proc) {
  if (auto failure = m_world.failure("SetWindowsHookExMouse")) return fail(*failure);
  std::lock_guard lock(m_mutex);
  // There is one slot per kind: a second installation replaces the first, whose handle then
  // matches nothing.
  m_mouse = Hook{m_next_handle++, thread_id_locked(), std::move(proc), {}};
  return m_mouse->handle;
}

Result<HookHandle> SimInputHooks::set_windows_hook_ex_keyboard(KeyboardHookProc proc) {
  if (auto failure = m_world.failure("SetWindowsHookExKeyboard")) return fail(*failure);
  std::lock_guard lock(m_mutex);
  m_keyboard = Hook{m_next_handle++, thread_id_locked(), {}, std::move(proc)};
  return m_keyboard->handle;
}

// A handle that is unknown, replaced or already removed changes nothing and is not counted.
void SimInputHooks::unhook_windows_hook_ex(HookHandle hook) {
  std::lock_guard lock(m_mutex);
  if (m_mouse && m_mouse->handle == hook) {
    m_mouse.reset();
    ++m_removals;
  }
  if (m_keyboard && m_keyboard->handle == hook) {
    m_keyboard.reset();
    ++m_removals;
  }
}

void SimInputHooks::call_next_hook_ex(HookHandle) {
  ++m_next_hook_calls;
}

bool SimInputHooks::get_message() {
  std::unique_lock lock(m_mutex);
  auto& queue = m_queues[thread_id_locked()];
  // Waits without a time limit, so a hook thread ends only after a quit message is posted to it.
  m_changed.wait(lock, [&] { return !queue.empty(); });
  const Message message = std::move(queue.front());
  queue.pop_front();
  if (!message.call) return false;
  Call& call = *message.call;
  if (call.abandoned) return true;
  // Set while m_mutex is held, so a waiter that times out sees that the call is running and does
  // not abandon it.
  call.started = true;
  // A copy, because the hook may be removed or replaced once the lock is released.
  const std::optional<Hook> hook = std::holds_alternative<LowLevelMouseRecord>(call.record) ? m_mouse : m_keyboard;
  lock.unlock();
  // If the hook changed since the record was queued, the procedure is skipped, but the call is
  // still marked done to free the waiter.
  if (hook && hook->handle == call.hook) {
    std::lock_guard model(m_world.model_mutex());
    try {
      if (const auto* mouse = std::get_if<LowLevelMouseRecord>(&call.record))
        hook->mouse(*mouse);
      else
        hook->keyboard(std::get<LowLevelKeyRecord>(call.record));
    } catch (...) {
      // A procedure that throws loses its input; the thread that waits goes on.
    }
  }
  lock.lock();
  call.done = true;
  m_changed.notify_all();
  return true;
}

Result<void> SimInputHooks::post_thread_message_quit(std::uint32_t thread) {
  if (auto failure = m_world.failure("PostThreadMessage")) return fail(*failure);
  std::lock_guard lock(m_mutex);
  const auto it = m_queues.find(thread);
  if (it == m_queues.end()) return fail("Invalid thread identifier. (0x5A4)");
  // An empty message means quit. It queues behind pending calls, so those are handled first.
  it->second.push_back(Message{});
  m_changed.notify_all();
  return {};
}

void SimInputHooks::deliver(const std::variant<LowLevelMouseRecord, LowLevelKeyRecord>& record,
                            std::unique_lock<std::mutex>& model) {
  std::unique_lock lock(m_mutex);
  const std::optional<Hook>& hook = std::holds_alternative<LowLevelMouseRecord>(record) ? m_mouse : m_keyboard;
  if (!hook) return;
  // Shared ownership: after a time-out this function returns while the hook thread may still use
  // the call.
  auto call = std::make_shared<Call>(Call{record, hook->handle});
  m_queues[hook->thread].push_back(Message{call});
  m_changed.notify_all();
  // The procedure needs the model lock; keeping it here would stall the hook thread until the
  // time-out.
  model.unlock();
  if (!m_changed.wait_for(lock, k_hook_timeout, [&] { return call->done; })) {
    // Past the time-out the input goes on; a procedure already running finishes first, since it
    // holds the model lock that the input needs.
    if (!call->started) call->abandoned = true;
  }
  // Released first, since a procedure that holds the model lock may itself call in here and need
  // m_mutex.
  lock.unlock();
  model.lock();
}

// Sets the high bit alone, which makes the result negative. Shift, Control and Alt also count as
// down when their left or right key is held.
std::int16_t SimInputHooks::get_key_state(std::uint16_t virtual_key) {
  const bool down = m_keys_down.contains(virtual_key) ||
                    (virtual_key == 0x10 && (m_keys_down.contains(0xA0) || m_keys_down.contains(0xA1))) ||
                    (virtual_key == 0x11 && (m_keys_down.contains(0xA2) || m_keys_down.contains(0xA3))) ||
                    (virtual_key == 0x12 && (m_keys_down.contains(0xA4) || m_keys_down.contains(0xA5)));
  return down ? static_cast<std::int16_t>(0x8000) : 0;
}

std::array<std::uint8_t, 256> SimInputHooks::get_keyboard_state() {
  std::array<std::uint8_t, 256> state{};
  for (int vk = 0; vk < 256; ++vk)
    if (get_key_state(static_cast<std::uint16_t>(vk)) < 0) state[static_cast<std::size_t>(vk)] = 0x80;
  return state;
}

// Shift comes from the state passed in, not from the held keys. The result is the number of units,
// or -1 for a dead key.
TranslatedKey SimInputHooks::to_unicode(std::uint16_t virtual_key, std::uint16_t,
                                        const std::array<std::uint8_t, 256>& state, unsigned) {
  TranslatedKey out;
  if (virtual_key == k_dead_key) {
    out.result = -1;
    out.units[0] = u'^';
    return out;
  }
  if (virtual_key == k_two_unit_key) {
    out.result = 2;
    out.units[0] = 0xD83D;
    out.units[1] = 0xDE00;
    return out;
  }
  const bool shift = (state[0x10] & 0x80) != 0;
  std::optional<char16_t> unit;
  switch (virtual_key) {
    case 0x08: unit = u'\b'; break;
    case 0x09: unit = u'\t'; break;
    case 0x0D: unit = u'\r'; break;
    case 0x1B: unit = 0x1B; break;
    default: unit = us_layout_char(virtual_key, shift);
  }
  if (unit) {
    out.result = 1;
    out.units[0] = *unit;
  }
  return out;
}

std::uint32_t SimInputHooks::map_virtual_key_to_char(std::uint16_t virtual_key) {
  if (virtual_key == k_dead_key) return k_dead_bit | u'^';
  // Letters answer their capital, as in Windows; the layout lookup without Shift would give the
  // small letter.
  if (virtual_key >= 'A' && virtual_key <= 'Z') return virtual_key;
  switch (virtual_key) {
    case 0x08:
    case 0x09:
    case 0x0D:
    case 0x1B:
    case 0x20: return virtual_key;
    default: break;
  }
  const auto unit = us_layout_char(virtual_key, false);
  return unit ? *unit : 0;
}

Json SimInputHooks::state() {
  std::lock_guard lock(m_mutex);
  const std::uint32_t thread = m_mouse ? m_mouse->thread : m_keyboard ? m_keyboard->thread : 0;
  return {{"mouse", m_mouse.has_value()},
          {"keyboard", m_keyboard.has_value()},
          {"nextHookCalls", m_next_hook_calls.load()},
          {"hookThreadId", thread}};
}

}  // namespace halyx::platform::sim
