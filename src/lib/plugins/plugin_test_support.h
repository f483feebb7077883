/*
 * Lets a test call a plugin command and wait for its answer as if it were an ordinary function.
 * The harness builds a command context over the simulated platform, a real runtime and a recorder
 * of events, then blocks until the reply slot is answered, on whichever thread that happens. Small
 * helpers give a temporary folder and whole-file reads and writes.
 */
#pragma once
// A command context over the simulated desktop, and a blocking call of one plugin command.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/command_context.h"
#include "framework/plugin.h"
#include "platform/sim/sim_platform.h"

namespace halyx::plugin_testing {

class RecordingEvents final : public EventSink {
 public:
  void emit(std::string name, Json payload) override {
    std::lock_guard lock(m_mutex);
    m_events.emplace_back(std::move(name), std::move(payload));
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so a test can look through it while other threads go on emitting.
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;
};

struct Harness {
  platform::sim::SimPlatform platform;
  ManagedStates states;
  RecordingEvents events;
  Runtime runtime{1, 4};
  // Built from the members above, so it has to stay declared after them.
  CommandContext context{states, events, platform, runtime};

  // Calls "plugin:{name}|{command}" and waits (bounded) for its answer.
  CallOutcome call(Plugin& plugin, std::string_view command, Json args = Json::object()) {
    struct Box {
      std::mutex mutex;
      std::condition_variable ready;
      std::optional<CallOutcome> outcome;
    };
    // Shared with the reply slot: an answer that comes after the timeout still finds a living box.
    auto box = std::make_shared<Box>();
    Call call;
    call.name = "plugin:" + std::string(plugin.name()) + "|" + std::string(command);
    call.payload = std::move(args);
    plugin.handle(command, call, ReplySlot([box](CallOutcome outcome) {
                    std::lock_guard lock(box->mutex);
                    box->outcome.emplace(std::move(outcome));
                    box->ready.notify_all();
                  }),
                  context);
    // Locked only after handle() returns, because a plugin may answer inside it, and the slot
    // takes the same mutex. The predicate then sees that early answer without waiting.
    std::unique_lock lock(box->mutex);
    box->ready.wait_for(lock, std::chrono::seconds(20), [&] { return box->outcome.has_value(); });
    if (!box->outcome) return fail("test: no answer within 20 s");
    return std::move(*box->outcome);
  }
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "halyx-plugins-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  // Creates missing parent folders first; an existing file is replaced, not appended to.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace halyx::plugin_testing
