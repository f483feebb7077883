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
  void run_all() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(m_mutex);
      work.swap(m_work);
    }
    for (auto& w : work) w();
  }
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard lock(m_mutex);
    return m_delays;
  }

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_work;
  std::vector<std::chrono::milliseconds> m_delays;
};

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
  call("save", {{"rid", world}});
  call("save", {{"rid", settings}});
  EXPECT_EQ(read_file(temp.path() / "settings.json"),
            "{\n  \"corvanthe_halyx_settings\": {\n    \"b\": 1\n  },\n  \"world_model\": [\n    1,\n    2\n  ]\n}\n");
  struct stat info {};
  ASSERT_EQ(::stat((temp.path() / "settings.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(call("get_store", {{"path", "settings.json"}}).is_number_integer(), true);
  EXPECT_EQ(call("get_store", {{"path", "tailor.json"}}), Json(nullptr));
}

TEST_F(StorePluginTest, DefaultsApplyOnlyToAFileThatDoesNotExistYet) {
  write_file(temp.path() / "settings.json", R"({"oruk_settings": {"legacy": true}})");
  const auto existing = load("settings.json", {{"defaults", {{"corvanthe_halyx_settings", {{"fresh", true}}}}}});
  EXPECT_EQ(call("get", {{"rid", existing}, {"key", "corvanthe_halyx_settings"}}), Json::array({nullptr, false}));
  EXPECT_EQ(call("get", {{"rid", existing}, {"key", "oruk_settings"}}), Json::array({{{"legacy", true}}, true}));

  const auto fresh = load("tailor.json", {{"defaults", {{"k", 1}}}});
  EXPECT_EQ(call("entries", {{"rid", fresh}}), Json::array({Json::array({"k", 1})}));
  EXPECT_FALSE(fs::exists(temp.path() / "tailor.json"));  // nothing written until a change is saved
  call("set", {{"rid", fresh}, {"key", "k"}, {"value", 2}});
  call("reset", {{"rid", fresh}});
  EXPECT_EQ(call("get", {{"rid", fresh}, {"key", "k"}}), Json::array({1, true}));
}

TEST_F(StorePluginTest, AFileThatCannotBeParsedIsMovedAsideBeforeAnyWrite) {
  write_file(temp.path() / "settings.json", "{\"corvanthe_halyx_settings\": {broken");
  const auto rid = load("settings.json", {{"defaults", {{"d", 1}}}});
  EXPECT_EQ(call("keys", {{"rid", rid}}), Json::array({"d"}));
  call("set", {{"rid", rid}, {"key", "x"}, {"value", 1}});
  call("save", {{"rid", rid}});
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(temp.path()))
    if (entry.path().filename().string().starts_with("settings.json.bad-")) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::path(aside[0]).filename(), moved_aside);
  EXPECT_EQ(read_file(aside[0]), "{\"corvanthe_halyx_settings\": {broken");
  EXPECT_EQ(Json::parse(read_file(temp.path() / "settings.json")), Json({{"d", 1}, {"x", 1}}));
}

TEST_F(StorePluginTest, AutoSaveWritesOnceAfterTheLastChange) {
  const auto rid = load("auto.json", {{"autoSave", 250}});
  call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  call("set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
  EXPECT_FALSE(fs::exists(temp.path() / "auto.json"));
  EXPECT_EQ(scheduler->delays(),
            (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250), std::chrono::milliseconds(250)}));
  scheduler->run_all();
  EXPECT_EQ(Json::parse(read_file(temp.path() / "auto.json")), Json({{"a", 1}, {"b", 2}}));

  // reload reads what another writer left on disk.
  write_file(temp.path() / "auto.json", R"({"c": 3})");
  call("reload", {{"rid", rid}});
  EXPECT_EQ(call("length", {{"rid", rid}}), 1);
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "c"}}), true);
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "c"}}), true);
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "c"}}), false);
}

TEST_F(StorePluginTest, FileNamesMustBePlainNames) {
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../x.json", "/etc/passwd", "a/b.json",
                                                          "a\\b.json", std::string("a\0b", 3)}) {
    const auto answer = h.call(*store, "load", {{"path", name}});
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), "store path must be a plain file name");
  }
  const auto unknown = h.call(*store, "get", {{"rid", 99}, {"key", "k"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "store handle 99 not found");
}

}  // namespace
}  // namespace halyx
