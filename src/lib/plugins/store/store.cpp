/*
 * Keeps JSON objects in memory, one per file, and writes them back on request or some time after a
 * change. StoreRegistry checks a name, creates and reads the Store on the first load, and
 * afterwards gives out further handles on that same instance. Each change passes through
 * changed_locked, which marks the data dirty and may schedule a save; both kinds of save end in
 * save_locked. The registry holds its own mutex while it takes a store's, and a store never calls
 * back into the registry, so the locks are always taken in that order.
 */
#include "plugins/store/store.h"

#include <fmt/format.h>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/atomic_file.h"
#include "common/folder_writer.h"
#include "common/json_parse.h"
#include "common/no_follow_folders.h"

namespace halyx {
namespace fs = std::filesystem;

// The name is later joined to the registry's folder, where a separator could lead elsewhere and an
// absolute path would replace the folder altogether. The length check refuses ".json" by itself,
// which has 5 characters; "a.json" with 6 passes.
Result<void> check_store_file_name(std::string_view name) {
  const bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
                     name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
  if (!plain) return fail("store path must be a plain file name");
  if (name.size() <= 5 || !name.ends_with(".json")) return fail("store path must be a file name ending \".json\"");
  return {};
}

namespace {

// UTC time with the milliseconds appended as three digits: 1005 ms after the epoch gives a text
// ending in "T000001005Z".
std::string bad_suffix(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  return fmt::format("{}{:03}Z", text, millis);
}

// "{path}.bad-{timestamp}", or with "-2", "-3", … when that name is taken, so that no earlier copy
// is overwritten.
fs::path unused_aside_name(const fs::path& path, std::chrono::system_clock::time_point now) {
  const std::string base = path.string() + ".bad-" + bad_suffix(now);
  std::error_code ec;
  fs::path candidate = base;
  // symlink_status does not follow links, so a dangling link also counts as a taken name.
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

// A writer killed mid-write leaves its temporary; loading sweeps them even where nothing is saved.
void sweep_temporaries(const fs::path& path) {
  // Best effort: if the folder cannot be opened or is not there, the sweep ends silently and
  // loading goes on.
  auto folder = open_folder_below(path.parent_path(), {}, MissingFolders::Tolerate);
  if (folder && folder->valid()) remove_stale_temporaries(folder->get(), std::chrono::system_clock::now());
}

}  // namespace

// Reads nothing yet; the data stays an empty object until reload. Defaults that are not an object
// are replaced by an empty one, because m_data must be an object for access by key. A null
// scheduler turns automatic saving off.
Store::Store(fs::path path, StoreOptions options, DelayScheduler* scheduler,
             std::function<std::chrono::system_clock::time_point()> now)
    : m_path(std::move(path)),
      m_scheduler(scheduler),
      m_now(std::move(now)),
      m_defaults(options.defaults.is_object() ? std::move(options.defaults) : Json::object()),
      m_auto_save(options.auto_save) {}

std::optional<std::string> Store::moved_aside() const {
  std::lock_guard lock(m_mutex);
  return m_moved_aside;
}

Result<void> Store::reload() {
  std::lock_guard lock(m_mutex);
  // Cleared first, so that the name speaks only of this reload.
  m_moved_aside.reset();
  sweep_temporaries(m_path);
  std::error_code ec;
  // The link itself is examined, not its target, so a symlink is refused even when it points to a
  // regular file.
  const auto type = fs::symlink_status(m_path, ec).type();
  if (type != fs::file_type::not_found && type != fs::file_type::regular)
    return fail(fmt::format("store path {} is not a regular file", m_path.filename().string()));
  if (type == fs::file_type::not_found) {
    // The defaults exist only in memory and are not marked dirty, so no file appears until a
    // change or an explicit save.
    m_data = m_defaults;
    m_dirty = false;
    return {};
  }
  std::ifstream in(m_path, std::ios::binary);
  if (!in) return fail(fmt::format("read {}: cannot open", m_path.string()));
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_outside_json(text.str());
  // Valid JSON of another kind, such as an array, is treated like broken text.
  if (!parsed || !parsed->is_object()) {
    // Keep the unreadable file for the user before anything can overwrite it.
    const fs::path aside = unused_aside_name(m_path, m_now());
    // If the rename fails, the file stays where it is and the data in memory is left as it was.
    fs::rename(m_path, aside, ec);
    if (ec) return fail(fmt::format("move aside {}: {}", m_path.string(), ec.message()));
    std::fprintf(stderr, "warning: store %s could not be parsed; kept as %s\n", m_path.filename().c_str(),
                 aside.filename().c_str());
    m_moved_aside = aside.filename().string();
    m_data = m_defaults;
    m_dirty = false;
    return {};
  }
  // The file's content replaces the defaults and is not merged with them: a default key missing
  // from the file stays missing. Clearing the dirty flag also makes a pending automatic save do
  // nothing.
  m_data = std::move(*parsed);
  m_dirty = false;
  return {};
}

Result<void> Store::save() {
  std::lock_guard lock(m_mutex);
  return save_locked();
}

// The caller must hold m_mutex, which is not recursive; that is why save() is a separate wrapper.
// On failure the dirty flag stays set, so a later save still has work to do.
Result<void> Store::save_locked() {
  const auto folder = FolderWriter::reach(m_path.parent_path(), {});
  const auto written = folder ? folder->write(m_path.filename().native(), m_data.dump(2) + "\n")
                              : Result<void>(fail(folder_failure_reason(folder.error())));
  if (!written) return fail(fmt::format("write {}: {}", m_path.string(), written.error()));
  m_dirty = false;
  return {};
}

// Needs m_mutex held. With a delay of 100 ms, changes at 0 and 60 ms schedule two runs: the one at
// 100 ms finds a newer generation and returns, the one at 160 ms saves both changes.
void Store::changed_locked() {
  m_dirty = true;
  ++m_generation;
  if (!m_auto_save || !m_scheduler) return;
  std::weak_ptr<Store> weak = weak_from_this();
  const std::uint64_t generation = m_generation;
  // The work takes the mutex that is held here, so a scheduler running it inside this call would
  // deadlock. The weak pointer keeps a pending run from prolonging the store's life.
  m_scheduler->after(*m_auto_save, [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    // Declared after `self`, so the mutex is released before what may be the last reference to the
    // store goes.
    std::lock_guard lock(self->m_mutex);
    if (self->m_generation != generation || !self->m_dirty) return;  // a later change has its own save
    if (auto saved = self->save_locked(); !saved)
      std::fprintf(stderr, "warning: automatic save failed: %s\n", saved.error().c_str());
  });
}

void Store::set(const std::string& key, Json value) {
  std::lock_guard lock(m_mutex);
  m_data[key] = std::move(value);
  changed_locked();
}

std::optional<Json> Store::get(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_data.find(key);
  if (it == m_data.end()) return std::nullopt;
  // Returns a copy, as a reference would outlive the lock. A stored JSON null comes back as a
  // value, unlike a missing key.
  return *it;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  return m_data.contains(key);
}

bool Store::erase(const std::string& key) {
  std::lock_guard lock(m_mutex);
  const bool removed = m_data.erase(key) > 0;
  // Erasing an absent key is no change, so it neither schedules a save nor postpones a pending
  // one.
  if (removed) changed_locked();
  return removed;
}

void Store::clear() {
  std::lock_guard lock(m_mutex);
  // Drops the default keys as well, unlike reset().
  m_data = Json::object();
  changed_locked();
}

void Store::reset() {
  std::lock_guard lock(m_mutex);
  m_data = m_defaults;
  changed_locked();
}

Json Store::keys() const {
  std::lock_guard lock(m_mutex);
  Json out = Json::array();
  for (const auto& [key, value] : m_data.items()) out.push_back(key);
  return out;
}

Json Store::values() const {
  std::lock_guard lock(m_mutex);
  Json out = Json::array();
  for (const auto& [key, value] : m_data.items()) out.push_back(value);
  return out;
}

Json Store::entries() const {
  std::lock_guard lock(m_mutex);
  Json out = Json::array();
  // Gives [key, value] pairs taken under one lock, whereas separate calls to keys() and values()
  // could straddle a change.
  for (const auto& [key, value] : m_data.items()) out.push_back(Json::array({key, value}));
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(m_mutex);
  return m_data.size();
}

void Store::set_auto_save(std::optional<std::chrono::milliseconds> delay) {
  std::lock_guard lock(m_mutex);
  // Applies from the next change on; a save already scheduled keeps its old delay.
  m_auto_save = delay;
}

StoreRegistry::StoreRegistry(fs::path folder, DelayScheduler* scheduler,
                             std::function<std::chrono::system_clock::time_point()> now)
    : m_folder(std::move(folder)), m_scheduler(scheduler), m_now(std::move(now)) {}

Result<StoreRegistry::Loaded> StoreRegistry::load(std::string_view name, StoreOptions options) {
  if (auto checked = check_store_file_name(name); !checked) return fail(checked.error());
  const std::string key(name);
  std::lock_guard lock(m_mutex);
  Loaded loaded;
  auto it = m_by_file.find(key);
  if (it == m_by_file.end()) {
    auto store = std::make_shared<Store>(m_folder / key, std::move(options), m_scheduler, m_now);
    // Reading under the registry's lock keeps two threads from creating two instances for one
    // file. A failed read registers nothing, so the next load tries again.
    if (auto read = store->reload(); !read) return fail(read.error());
    loaded.moved_aside = store->moved_aside();
    it = m_by_file.emplace(key, std::move(store)).first;
  } else if (options.auto_save) {
    // Later loads can change only the delay; their defaults are ignored.
    it->second->set_auto_save(options.auto_save);
  }
  // Loading one file twice gives two different handles on the same store.
  loaded.handle = m_next_handle++;
  m_by_handle.emplace(loaded.handle, it->second);
  return loaded;
}

Result<std::optional<std::int64_t>> StoreRegistry::get_store(std::string_view name) {
  if (auto checked = check_store_file_name(name); !checked) return fail(checked.error());
  std::lock_guard lock(m_mutex);
  const auto it = m_by_file.find(std::string(name));
  // A valid name that is not loaded succeeds with an empty optional; only a bad name is an error.
  if (it == m_by_file.end()) return std::optional<std::int64_t>();
  for (const auto& [handle, store] : m_by_handle)
    if (store == it->second) return std::optional<std::int64_t>(handle);
  const std::int64_t handle = m_next_handle++;
  m_by_handle.emplace(handle, it->second);
  return std::optional<std::int64_t>(handle);
}

std::shared_ptr<Store> StoreRegistry::find(std::int64_t handle) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_by_handle.find(handle);
  // The shared pointer keeps the store alive for the caller after the lock is released; an unknown
  // handle gives null.
  return it == m_by_handle.end() ? nullptr : it->second;
}

}  // namespace halyx
