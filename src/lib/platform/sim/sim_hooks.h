#pragma once
// The low-level hooks of the simulated desktop. Input (the user's actions and the app's own
// SendInput) is handed to the installed hooks before it takes effect: the procedure runs on the
// installing thread inside its `get_message`, while the injecting thread waits for it with the
// world's model lock released, at most one second (then the input goes on, as Windows does).
// A procedure runs holding the model lock, so it and the main thread never touch the world at once.
// `SetWindowsHookExMouse`, `SetWindowsHookExKeyboard` and `PostThreadMessage` can be made to fail.
// Safe from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>

#include "platform/input_hooks.h"
#include "platform/sim/sim_world.h"

namespace halyx::platform::sim {

class SimInputHooks final : public InputHooks {
 public:
  // `keys_down`: the keys the simulated input holds, read by the keyboard-state calls.
  SimInputHooks(SimWorld& world, const std::set<std::uint16_t>& keys_down) : m_world(world), m_keys_down(keys_down) {}

  Result<HookHandle> set_windows_hook_ex_mouse(MouseHookProc proc) override;
  Result<HookHandle> set_windows_hook_ex_keyboard(KeyboardHookProc proc) override;
  void unhook_windows_hook_ex(HookHandle hook) override;
  void call_next_hook_ex(HookHandle hook) override;
  bool get_message() override;
  Result<void> post_thread_message_quit(std::uint32_t thread) override;
  std::uint32_t get_current_thread_id() override;
  std::int16_t get_key_state(std::uint16_t virtual_key) override;
  std::array<std::uint8_t, 256> get_keyboard_state() override;
  TranslatedKey to_unicode(std::uint16_t virtual_key, std::uint16_t scan_code,
                           const std::array<std::uint8_t, 256>& state, unsigned flags) override;
  std::uint32_t map_virtual_key_to_char(std::uint16_t virtual_key) override;

  // Hands the record to the installed hook of its kind and waits (the caller holds `model`, which
  // is released while it waits). Nothing happens without a hook.
  void deliver(const std::variant<LowLevelMouseRecord, LowLevelKeyRecord>& record, std::unique_lock<std::mutex>& model);

  // {mouse, keyboard, nextHookCalls, hookThreadId} for the desktop's state.
  Json state();
  // How many hooks were removed so far (tests wait for a hook thread's end with it).
  std::uint64_t removals() {
    std::lock_guard lock(m_mutex);
    return m_removals;
  }

  static constexpr std::chrono::milliseconds k_hook_timeout{1000};

 private:
  struct Call {
    std::variant<LowLevelMouseRecord, LowLevelKeyRecord> record;
    HookHandle hook = 0;
    bool started = false;
    bool done = false;
    bool abandoned = false;
  };
  struct Message {
    std::shared_ptr<Call> call;  // none: WM_QUIT
  };
  struct Hook {
    HookHandle handle = 0;
    std::uint32_t thread = 0;
    MouseHookProc mouse;
    KeyboardHookProc keyboard;
  };

  std::uint32_t thread_id_locked();

  SimWorld& m_world;
  const std::set<std::uint16_t>& m_keys_down;
  std::mutex m_mutex;  // guards everything below
  std::condition_variable m_changed;
  std::map<std::uint32_t, std::deque<Message>> m_queues;  // one per thread that asked for its id
  std::optional<Hook> m_mouse;
  std::optional<Hook> m_keyboard;
  HookHandle m_next_handle = 0xA000;
  std::uint64_t m_removals = 0;
  std::atomic<std::uint64_t> m_next_hook_calls{0};
};

}  // namespace halyx::platform::sim
