#pragma once
// Test fixture: a private application data folder per test and a way to call commands by name
// through the real argument decoding.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "environment/environment_commands.h"
#include "framework/dispatcher.h"
#include "framework/event_sink.h"
#include "framework/managed_states.h"
#include "framework/runtime.h"
#include "platform/sim/sim_platform.h"

namespace halyx::testing {

class NullEvents final : public EventSink {
 public:
  void emit(std::string, Json) override {}
};

class TempDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "halyx-env-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_temp = pattern;
    if (const char* old = std::getenv("XDG_DATA_HOME")) m_old_xdg = old;
    ::setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);
    m_data = m_temp / "data" / "com.corvanthe.halyx";
  }
  void TearDown() override {
    if (m_old_xdg)
      ::setenv("XDG_DATA_HOME", m_old_xdg->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::permissions(m_temp, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_temp, ec);
  }

  static void write(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path m_temp, m_data;
  std::optional<std::string> m_old_xdg;
};

// Calls commands by name, as the page would, against a simulated desktop.
class CommandHarness {
 public:
  explicit CommandHarness(void (*bind)(CommandRegistry&)) {
    bind(m_registry);
    m_context = std::make_unique<CommandContext>(CommandContext{m_states, m_events, m_platform, m_runtime});
  }
  CallOutcome call(std::string name, Json args = Json::object()) {
    Call call_value;
    call_value.name = std::move(name);
    call_value.payload = std::move(args);
    return run_command(call_value, m_registry, *m_context);
  }
  ManagedStates& states() { return m_states; }
  platform::sim::SimPlatform& platform() { return m_platform; }

 private:
  CommandRegistry m_registry;
  ManagedStates m_states;
  NullEvents m_events;
  platform::sim::SimPlatform m_platform;
  Runtime m_runtime{1, 2};
  std::unique_ptr<CommandContext> m_context;
};

}  // namespace halyx::testing
