#pragma once
// Private folders for tests: a temporary folder removed at the end, and a fixture whose
// application data folder lives in one (XDG_DATA_HOME points there for the test).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_paths.h"
#include "common/product.h"

namespace halyx::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders as needed.
inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder under the system's temporary folder, removed with everything in it (read-only
// folders included) at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halyx-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Each test gets its own application data folder, `m_data`, under `m_temp`.
class AppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.path().empty());
    if (const char* old = std::getenv("XDG_DATA_HOME")) m_old_xdg = old;
    ::setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);
  }
  void TearDown() override {
    if (m_old_xdg)
      ::setenv("XDG_DATA_HOME", m_old_xdg->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  static void write(const std::filesystem::path& path, std::string_view contents) { write_file(path, contents); }
  static std::string read(const std::filesystem::path& path) { return read_file(path); }

  TempFolder m_folder;
  std::filesystem::path m_temp = m_folder.path();
  std::filesystem::path m_data = m_temp / "data" / k_app_identifier;
  std::optional<std::string> m_old_xdg;
};

}  // namespace halyx::testing
