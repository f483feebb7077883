#pragma once
// Key-value store files under the app data folder. One in-memory store per file for the whole
// process: every handle the page opens on "settings.json" reaches the same instance, so the
// settings service and the world model never overwrite each other's keys. Each store serialises
// its own access; files are written atomically as one JSON object, keys sorted, two-space indent.
// Safe from any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halyx {

// Runs work once after a delay, on some thread other than the caller's.
class DelayScheduler {
 public:
  virtual ~DelayScheduler() = default;
  virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

struct StoreOptions {
  Json defaults = Json::object();
  // Save this long after the last change; none: only an explicit save writes.
  std::optional<std::chrono::milliseconds> auto_save;
};

inline constexpr std::chrono::milliseconds k_default_auto_save_delay{100};
// A page's longer autoSave delay is cut to this.
inline constexpr std::chrono::milliseconds k_longest_auto_save_delay{std::chrono::hours(1)};

// A plain file name ending ".json": not "." or "..", no separator, no NUL, not absolute.
Result<void> check_store_file_name(std::string_view name);

class Store : public std::enable_shared_from_this<Store> {
 public:
  Store(std::filesystem::path path, StoreOptions options, DelayScheduler* scheduler,
        std::function<std::chrono::system_clock::time_point()> now);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  // Reads the file; a missing file gives the defaults. A file that cannot be parsed as one JSON
  // object is moved aside to "{name}.bad-{timestamp}" first (a warning on stderr), then read as missing.
  Result<void> reload();
  Result<void> save();
  // The file name the last reload moved an unreadable file to, if it did.
  std::optional<std::string> moved_aside() const;

  void set(const std::string& key, Json value);
  std::optional<Json> get(const std::string& key) const;
  bool has(const std::string& key) const;
  bool erase(const std::string& key);
  void clear();
  void reset();  // back to the defaults
  Json keys() const;
  Json values() const;
  Json entries() const;
  std::size_t length() const;
  void set_auto_save(std::optional<std::chrono::milliseconds> delay);

 private:
  void changed_locked();
  Result<void> save_locked();

  const std::filesystem::path m_path;
  DelayScheduler* m_scheduler;
  std::function<std::chrono::system_clock::time_point()> m_now;
  mutable std::mutex m_mutex;  // guards the fields below and every read or write of the file
  Json m_defaults;
  Json m_data = Json::object();
  std::optional<std::chrono::milliseconds> m_auto_save;
  std::uint64_t m_generation = 0;  // bumped by each change; a pending save runs only for the latest
  bool m_dirty = false;
  std::optional<std::string> m_moved_aside;
};

// The stores of one app data folder and the page's handles on them.
class StoreRegistry {
 public:
  StoreRegistry(std::filesystem::path folder, DelayScheduler* scheduler,
                std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now);

  struct Loaded {
    std::int64_t handle = 0;
    std::optional<std::string> moved_aside;  // set when this load moved an unreadable file aside
  };
  // A new handle on the file's store; the first load of a file reads it (defaults only when it
  // does not exist yet). Later loads reuse the instance and leave its data alone.
  Result<Loaded> load(std::string_view name, StoreOptions options);
  // The handle of a store already loaded, if any.
  Result<std::optional<std::int64_t>> get_store(std::string_view name);
  std::shared_ptr<Store> find(std::int64_t handle) const;

 private:
  std::filesystem::path m_folder;
  DelayScheduler* m_scheduler;
  std::function<std::chrono::system_clock::time_point()> m_now;
  mutable std::mutex m_mutex;  // guards the maps below
  // Shared: a handle and the file map point at one instance, and a pending save may hold it.
  std::map<std::string, std::shared_ptr<Store>> m_by_file;
  std::map<std::int64_t, std::shared_ptr<Store>> m_by_handle;
  std::int64_t m_next_handle = 1;
};

}  // namespace halyx
