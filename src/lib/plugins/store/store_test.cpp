/*
 * Tests the store commands through the plugin, and StoreRegistry directly where a test needs its
 * own clock or a fresh registry. The fixture gives each test a temporary folder and a scheduler
 * that holds delayed saves until run_all, so no test waits on real time. Tests act through the
 * load and call helpers and then look at the files on disk. Besides stored values they pin file
 * mode, names of files moved aside, removal of old temporaries and exact error texts.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

#include "common/atomic_file.h"
#include "plugins/store/store.h"
#include "plugins/store/store_plugin.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;
using testing::CommandCaller;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Holds delayed work until the test runs it.
class ManualScheduler final : public DelayScheduler {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    std::lock_guard lock(m_mutex);
    m_delays.push_back(delay);
    m_work.push_back(std::move(work));
  }
  // The queue is swapped out under the lock and run without it, so work may call after() again
  // without deadlock. Work added that way waits for the next run_all.
  void run_all() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(m_mutex);
      work.swap(m_work);
    }
    for (auto& w : work) w();
  }
  // Each requested delay stays listed, even after its work has run.
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard lock(m_mutex);
    return m_delays;
  }

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_work;
  std::vector<std::chrono::milliseconds> m_delays;
};

// Member order matters here. The initializer of store sets scheduler, so scheduler must be
// declared earlier, or its own nullptr initializer would run later and wipe the pointer. The
// folder comes first so that it outlives the plugin using it.
class StorePluginTest : public ::testing::Test {
 protected:
  TempFolder temp;
  CommandCaller h;
  ManualScheduler* scheduler = nullptr;
  std::string moved_aside;
  std::unique_ptr<Plugin> store = [this] {
    auto owned = std::make_unique<ManualScheduler>();
    scheduler = owned.get();
    return make_store_plugin(temp.path(), std::move(owned));
  }();

  // Accepts both reply shapes of load and keeps the movedAside name for the test to compare. A
  // failed load marks the test as failed and gives -1 so that the test can go on.
  std::int64_t load(const std::string& name, Json options = nullptr) {
    Json args = {{"path", name}};
    if (!options.is_null()) args["options"] = std::move(options);
    auto rid = h.call(*store, "load", args);
    EXPECT_TRUE(rid.has_value()) << (rid ? "" : rid.error());
    if (!rid) return -1;
    if (rid->json().is_object()) {
      moved_aside = rid->json()["movedAside"];
      return rid->json()["rid"].get<std::int64_t>();
    }
    return rid->json().get<std::int64_t>();
  }
  // For commands expected to succeed: an error is recorded as a test failure and null returned.
  // Tests of errors use h.call directly.
  Json call(std::string_view command, Json args) {
    auto answer = h.call(*store, command, std::move(args));
    EXPECT_TRUE(answer.has_value()) << command << ": " << (answer ? "" : answer.error());
    return answer ? answer->json() : Json();
  }
};

TEST_F(StorePluginTest, TwoHandlesOnOneFileKeepBothKeys) {
  const auto settings = load("settings.json", {{"autoSave", false}});
  const auto world = load("settings.json", {{"autoSave", false}});
  call("set", {{"rid", settings}, {"key", "corvanthe_halyx_settings"}, {"value", {{"b", 1}}}});
  call("set", {{"rid", world}, {"key", "world_model"}, {"value", {1, 2}}});
  // Each handle changed a different key. If each had its own copy of the data, the second save
  // would overwrite the first and world_model would be lost.
  call("save", {{"rid", world}});
  call("save", {{"rid", settings}});
  EXPECT_EQ(read_file(temp.path() / "settings.json"),
            "{\n  \"corvanthe_halyx_settings\": {\n    \"b\": 1\n  },\n  \"world_model\": [\n    1,\n    2\n  ]\n}\n");
  struct stat info {};
  ASSERT_EQ(::stat((temp.path() / "settings.json").c_str(), &info), 0);
  // Only the owner may read or write the saved file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A path already loaded gives its handle, one not loaded gives null; get_store does not load the
  // file.
  EXPECT_EQ(call("get_store", {{"path", "settings.json"}}).is_number_integer(), true);
  EXPECT_EQ(call("get_store", {{"path", "tailor.json"}}), Json(nullptr));
}

TEST_F(StorePluginTest, DefaultsApplyOnlyToAFileThatDoesNotExistYet) {
  write_file(temp.path() / "settings.json", R"({"oruk_settings": {"legacy": true}})");
  const auto existing = load("settings.json", {{"defaults", {{"corvanthe_halyx_settings", {{"fresh", true}}}}}});
  // The existing file lacks this key, and the default for it is not merged in.
  EXPECT_EQ(call("get", {{"rid", existing}, {"key", "corvanthe_halyx_settings"}}), Json::array({nullptr, false}));
  EXPECT_EQ(call("get", {{"rid", existing}, {"key", "oruk_settings"}}), Json::array({{{"legacy", true}}, true}));

  const auto fresh = load("tailor.json", {{"defaults", {{"k", 1}}}});
  EXPECT_EQ(call("entries", {{"rid", fresh}}), Json::array({Json::array({"k", 1})}));
  EXPECT_FALSE(fs::exists(temp.path() / "tailor.json"));  // nothing written until a change is saved
  // Reset returns to the defaults given at load, so k goes from 2 back to 1.
  call("set", {{"rid", fresh}, {"key", "k"}, {"value", 2}});
  call("reset", {{"rid", fresh}});
  EXPECT_EQ(call("get", {{"rid", fresh}, {"key", "k"}}), Json::array({1, true}));
}

TEST_F(StorePluginTest, AFileThatCannotBeParsedIsMovedAsideBeforeAnyWrite) {
  write_file(temp.path() / "settings.json", "{\"corvanthe_halyx_settings\": {broken");
  const auto rid = load("settings.json", {{"defaults", {{"d", 1}}}});
  // With the broken file out of the way, the store starts from its defaults as if there had been
  // no file.
  EXPECT_EQ(call("keys", {{"rid", rid}}), Json::array({"d"}));
  call("set", {{"rid", rid}, {"key", "x"}, {"value", 1}});
  call("save", {{"rid", rid}});
  // Exactly one copy must exist, under the name load reported and with the broken text unchanged,
  // while the new file holds the default d and the added x.
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(temp.path()))
    if (entry.path().filename().string().starts_with("settings.json.bad-")) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::path(aside[0]).filename(), moved_aside);
  EXPECT_EQ(read_file(aside[0]), "{\"corvanthe_halyx_settings\": {broken");
  EXPECT_EQ(Json::parse(read_file(temp.path() / "settings.json")), Json({{"d", 1}, {"x", 1}}));
}

TEST_F(StorePluginTest, UnreadableOrTooDeepFilesAreMovedAsideAndLoadAnswers) {
  const std::string deep =
      R"({"corvanthe_halyx_settings":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  // Three ways to be unusable: valid JSON that is not an object, a byte that is not valid UTF-8,
  // and 100,000 nested arrays. In each case load must still answer, with an empty store.
  for (const std::string& text : {std::string("[1]"), std::string("\xff"), deep}) {
    write_file(temp.path() / "deep.json", text);
    // A new registry for each text starts without the store of the round before, so load has to
    // read the file again.
    StoreRegistry registry(temp.path(), nullptr);
    auto loaded = registry.load("deep.json", {});
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->moved_aside);
    EXPECT_EQ(read_file(temp.path() / *loaded->moved_aside), text);
    EXPECT_EQ(registry.find(loaded->handle)->length(), 0u);
    // Loading moves the bad file away but writes no replacement.
    EXPECT_FALSE(fs::exists(temp.path() / "deep.json"));
  }
}

TEST_F(StorePluginTest, CopiesMovedAsideInOneMillisecondAreAllKept) {
  // The clock is frozen so that all three copies get the same time in their names. The final 123
  // milliseconds show up as the last digits before the Z.
  const auto instant = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
  StoreRegistry registry(temp.path(), nullptr, [instant] { return instant; });
  write_file(temp.path() / "s.json", "broken 1");
  auto loaded = registry.load("s.json", {});
  ASSERT_TRUE(loaded) << loaded.error();
  const auto store = registry.find(loaded->handle);
  // Copy 1 was moved by load; copies 2 and 3 go through reload, which moves bad files aside too.
  // As the plain name is taken, they get the suffixes -2 and -3 and overwrite nothing.
  for (int copy = 2; copy <= 3; ++copy) {
    write_file(temp.path() / "s.json", "broken " + std::to_string(copy));
    ASSERT_TRUE(store->reload());
  }
  const std::string base = "s.json.bad-20231114T221320123Z";
  EXPECT_EQ(read_file(temp.path() / base), "broken 1");
  EXPECT_EQ(read_file(temp.path() / (base + "-2")), "broken 2");
  EXPECT_EQ(read_file(temp.path() / (base + "-3")), "broken 3");
  // The store reports the latest copy, not the first.
  EXPECT_EQ(store->moved_aside(), base + "-3");
}

// The writer's own sweep (its table is beside the writer) also runs when a store is only loaded.
TEST_F(StorePluginTest, LoadRemovesTemporariesLeftByAKilledWriter) {
  // Twice the stale age puts these files clearly past the limit. The sweep covers the whole
  // folder, so the leftover of other.json goes as well, though only s.json is loaded.
  const auto long_ago = fs::file_time_type::clock::now() - 2 * k_stale_temporary_age;
  for (const char* name : {".s.json.tmp-aaaaaa", ".other.json.tmp-cccccc"}) {
    write_file(temp.path() / name, "partial");
    fs::last_write_time(temp.path() / name, long_ago);
  }
  // A temporary with a fresh time may belong to a writer still at work and has to stay.
  write_file(temp.path() / ".s.json.tmp-dddddd", "being written now");
  write_file(temp.path() / "s.json", R"({"k": 1})");
  EXPECT_EQ(call("get", {{"rid", load("s.json")}, {"key", "k"}}), Json::array({1, true}));
  EXPECT_FALSE(fs::exists(temp.path() / ".s.json.tmp-aaaaaa"));
  EXPECT_FALSE(fs::exists(temp.path() / ".other.json.tmp-cccccc"));
  EXPECT_TRUE(fs::exists(temp.path() / ".s.json.tmp-dddddd"));
}

TEST_F(StorePluginTest, AutoSaveWritesOnceAfterTheLastChange) {
  const auto rid = load("auto.json", {{"autoSave", 250}});
  call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  call("set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
  EXPECT_FALSE(fs::exists(temp.path() / "auto.json"));
  // Each change asks for its own delay, so two sets give two entries of 250 ms, and nothing is on
  // disk until the work runs.
  EXPECT_EQ(scheduler->delays(),
            (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250), std::chrono::milliseconds(250)}));
  scheduler->run_all();
  EXPECT_EQ(Json::parse(read_file(temp.path() / "auto.json")), Json({{"a", 1}, {"b", 2}}));

  // reload reads what another writer left on disk.
  write_file(temp.path() / "auto.json", R"({"c": 3})");
  call("reload", {{"rid", rid}});
  // Reload replaces the contents instead of merging: a and b are gone and just c remains.
  EXPECT_EQ(call("length", {{"rid", rid}}), 1);
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "c"}}), true);
  // Delete tells whether the key was there, hence true and then false.
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "c"}}), true);
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "c"}}), false);
}

TEST_F(StorePluginTest, FileNamesMustBePlainJsonNames) {
  const std::string plain = "store path must be a plain file name";
  const std::string json = "store path must be a file name ending \".json\"";
  fs::create_directory(temp.path() / "environments");
  fs::create_directory(temp.path() / "folder.json");
  // The link's target does not exist, so the link must be judged by itself and not by what it
  // points to.
  fs::create_symlink(temp.path() / "elsewhere.json", temp.path() / "link.json");
  // Each name is paired with the one error it must give. The name with an embedded NUL is built
  // with its length, 8, because a plain C string would end after the a. The directory environments
  // exists, yet it fails on its name alone.
  const std::pair<std::string, std::string> cases[] = {
      {"", plain},
      {".", plain},
      {"..", plain},
      {"../x.json", plain},
      {"/etc/passwd", plain},
      {"a/b.json", plain},
      {"a\\b.json", plain},
      {std::string("a\0b.json", 8), plain},
      {"environments", json},
      {"settings", json},
      {".json", json},
      {"settings.json.bak", json},
  };
  for (const auto& [name, error] : cases) {
    // Both commands that take a path must apply the same name rules.
    for (const char* command : {"load", "get_store"}) {
      const auto answer = h.call(*store, command, {{"path", name}});
      ASSERT_FALSE(answer.has_value()) << command << " " << name;
      EXPECT_EQ(answer.error(), error) << command << " " << name;
    }
  }
  // These names pass the name check but are not regular files, so load refuses them by type.
  for (const std::string name : {"folder.json", "link.json"}) {
    const auto answer = h.call(*store, "load", {{"path", name}});
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), "store path " + name + " is not a regular file");
  }
  // Refused entries must stay where they are; only unusable regular files are moved aside.
  EXPECT_TRUE(fs::is_directory(temp.path() / "environments"));
  EXPECT_TRUE(fs::is_directory(temp.path() / "folder.json"));
  EXPECT_TRUE(fs::is_symlink(temp.path() / "link.json"));
  for (const auto& entry : fs::directory_iterator(temp.path()))
    EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();
  // No load succeeded in this test, so handle 99 was not given out.
  const auto unknown = h.call(*store, "get", {{"rid", 99}, {"key", "k"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "store handle 99 not found");
}

}  // namespace
}  // namespace halyx
