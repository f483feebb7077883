/*
 * Tests the credentials plugin through its commands, once over the memory storage and once over a
 * real keyring. For the second, a fixture starts a private D-Bus daemon and gnome-keyring in a
 * temporary home, points the environment at them, and stops both at the end. Both tests run the
 * same round trip over the entries; the keyring test then searches the keyring's data folder for
 * key text.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugins/credentials/credentials_plugin.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"

extern char** environ;

namespace halyx {
namespace {
namespace fs = std::filesystem;
using testing::CommandCaller;
using testing::read_file;
using testing::TempFolder;

// Gives each entry its own value, so a mix-up between entries shows: "google" becomes
// "sk-test-google-4f1c9a". The common start "sk-test-" lets one search find any of them.
std::string key_for(std::string_view entry) {
  return "sk-test-" + std::string(entry) + "-4f1c9a";
}

// Every file below `folder` that contains `text`.
std::vector<std::string> files_containing(const fs::path& folder, const std::string& text) {
  std::vector<std::string> hits;
  // Errors from opening or advancing the iterator land here and end the walk; a folder that does
  // not exist gives no hits.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && read_file(it->path()).find(text) != std::string::npos)
      hits.push_back(it->path().string());
  return hits;
}

// Sets, reads back and deletes each of the seven entries through the plugin.
void exercise_every_entry(CommandCaller& h, Plugin& credentials, const std::string& expected_storage) {
  for (auto entry : k_credential_entries) {
    const auto set = h.call(credentials, "set", {{"name", entry}, {"value", key_for(entry)}});
    ASSERT_TRUE(set.has_value()) << entry << ": " << set.error();
  }
  const auto all = h.call(credentials, "get_all");
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_EQ(all->json()["storage"], expected_storage);
  EXPECT_TRUE(all->json()["message"].is_string());
  for (auto entry : k_credential_entries) EXPECT_EQ(all->json()["keys"][std::string(entry)], key_for(entry));

  // An assertion in this helper only returns from the helper, and the calling test carries on.
  for (auto entry : k_credential_entries) ASSERT_TRUE(h.call(credentials, "delete", {{"name", entry}}).has_value());
  const auto empty = h.call(credentials, "get_all");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->json()["keys"], Json::object());
}

TEST(Credentials, MemoryFallbackHoldsTheSevenEntriesAndNoOthers) {
  CommandCaller h;
  auto credentials = make_credentials_plugin([] { return make_memory_credentials("no session bus"); });
  exercise_every_entry(h, *credentials, "memory");

  // A set without a value is refused; it is not taken as an empty value that would delete the
  // entry.
  EXPECT_FALSE(h.call(*credentials, "set", {{"name", "google"}}).has_value());
  EXPECT_EQ(h.call(*credentials, "set", {{"name", "github"}, {"value", "x"}}).error(),
            "unknown credential entry: github");
  // An empty value clears the entry, as the settings record treats "" as no key.
  ASSERT_TRUE(h.call(*credentials, "set", {{"name", "openai"}, {"value", "sk-1"}}).has_value());
  ASSERT_TRUE(h.call(*credentials, "set", {{"name", "openai"}, {"value", ""}}).has_value());
  EXPECT_EQ(h.call(*credentials, "get_all")->json()["keys"], Json::object());
}

// A private session bus with gnome-keyring on it, ended when the test ends.
class PrivateKeyring {
 public:
  // Starts the bus first, since the keyring registers its name there. The environment is changed
  // before each spawn because the children inherit it. When a tool is absent or a daemon does not
  // come up, m_skip says why and the test skips.
  PrivateKeyring() {
    for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon"})
      if (::access(tool, X_OK) != 0) {
        m_skip = std::string(tool) + " is not installed";
        return;
      }
    fs::create_directories(m_home.path() / "run");
    // The runtime folder is meant to be open to its owner only.
    fs::permissions(m_home.path() / "run", fs::perms::owner_all);
    ::setenv("HOME", m_home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_home.path() / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_home.path() / "run").c_str(), 1);

    const std::string address = "unix:path=" + (m_home.path() / "run" / "bus").string();
    int out[2];
    // Close-on-exec keeps stray pipe ends out of the children; otherwise a daemon could hold a
    // write end open and the reader would not see the end of the stream.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    // The daemon prints its address on descriptor 1, which is the pipe. The parent closes its own
    // write end next, so a daemon that dies early gives an end of file instead of a wait for the
    // full timeout.
    m_bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1", "--address=" + address}, -1, out[1]);
    ::close(out[1]);
    std::string printed = read_line(out[0]);
    ::close(out[0]);
    if (m_bus <= 0 || printed.empty()) {
      m_skip = "dbus-daemon did not start";
      return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", printed.c_str(), 1);

    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    // With --unlock the daemon reads the keyring password from standard input. Closing the write
    // end after the four bytes marks where the password ends.
    m_keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, in[0], -1);
    ::close(in[0]);
    (void)!::write(in[1], "test", 4);
    ::close(in[1]);
    if (m_keyring <= 0 || !wait_for_name(printed, "org.freedesktop.secrets")) m_skip = "gnome-keyring did not start";
  }
  ~PrivateKeyring() {
    // The keyring goes before the bus it is connected to. Each waitpid reaps the child, so no
    // zombie is left and the temporary home is removed only after both have ended.
    for (pid_t pid : {m_keyring, m_bus})
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  const std::string& skip_reason() const { return m_skip; }
  fs::path data_home() const { return m_home.path() / "data"; }

 private:
  // Returns the child's pid, or -1 when the spawn fails. A descriptor of -1 leaves that stream
  // inherited from the test.
  static pid_t spawn(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    // The duplicate made by dup2 does not carry close-on-exec, so it survives into the program
    // while the original pipe end closes.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    std::vector<char*> args;
    // posix_spawn takes non-const pointers but does not change the texts; argv outlives the call,
    // so the pointers stay valid.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }
  static std::string read_line(int fd) {
    std::string line;
    char c;
    // The 10 s limit applies to each byte, not to the whole line. A timeout, an end of file or a
    // newline ends the reading, and an empty result means nothing was printed.
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Bounded: gives up after 10 s.
  static bool wait_for_name(const std::string& address, const char* name) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
      g_clear_error(&error);
      return false;
    }
    // A context of its own, made the thread's default before the watch is set up, because GLib
    // delivers the watch's callbacks to the context that is the default at that moment. The loop
    // below runs the same one.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    bool owned = false;
    struct Watch {
      GMainLoop* loop;
      bool* owned;
    } watch{loop, &owned};
    // The callback also comes when the name already has an owner, so a keyring that registered
    // before this point is not missed.
    const guint id = g_bus_watch_name_on_connection(
        bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer w) {
          *static_cast<Watch*>(w)->owned = true;
          g_main_loop_quit(static_cast<Watch*>(w)->loop);
        },
        nullptr, &watch, nullptr);
    // On timeout the loop quits with `owned` still false, which is the failure result.
    GSource* timeout = g_timeout_source_new(10000);
    g_source_set_callback(
        timeout, [](gpointer l) { return g_main_loop_quit(static_cast<GMainLoop*>(l)), G_SOURCE_REMOVE; }, loop,
        nullptr);
    g_source_attach(timeout, context);
    g_main_loop_run(loop);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    // The watch holds a pointer to the local `watch`, so it is removed before the function
    // returns.
    g_bus_unwatch_name(id);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(bus);
    return owned;
  }

  TempFolder m_home;
  std::string m_skip;
  pid_t m_bus = -1;
  pid_t m_keyring = -1;
};

TEST(Credentials, SecretServiceKeepsKeysOutOfEveryFile) {
  // Declared first and so destroyed last: the plugin lets go of its storage while the bus still
  // runs.
  PrivateKeyring keyring;
  if (!keyring.skip_reason().empty()) GTEST_SKIP() << keyring.skip_reason();
  CommandCaller h;
  auto credentials = make_credentials_plugin([] {
    auto service = connect_secret_service();
    EXPECT_TRUE(service.has_value()) << service.error();
    // Falling back to memory lets the test go on and fail on the storage name instead of
    // dereferencing an empty result.
    return service ? std::move(*service) : make_memory_credentials(service.error());
  });
  exercise_every_entry(h, *credentials, "secret-service");
  // The round trip ends with every entry deleted, so one key is stored again to have a live one
  // during the search.
  ASSERT_TRUE(h.call(*credentials, "set", {{"name", "anthropic"}, {"value", key_for("kept")}}).has_value());
  EXPECT_TRUE(files_containing(keyring.data_home(), key_for("kept")).empty());
  // The common start also covers the keys that were set and deleted earlier.
  EXPECT_TRUE(files_containing(keyring.data_home(), "sk-test-").empty());
}

}  // namespace
}  // namespace halyx
