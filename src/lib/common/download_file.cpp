#include "common/download_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/file_descriptor.h"
#include "common/posix_io.h"

namespace halyx {
namespace fs = std::filesystem;
namespace {

// Past this many taken names the folder is full of copies; the save fails rather than loop on.
constexpr int k_max_copies = 9999;

std::string numbered_name(const std::string& name, int n) {
  if (n == 0) return name;
  const fs::path plain(name);
  return fmt::format("{} ({}){}", plain.stem().string(), n, plain.extension().string());
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  // Only the last component: a page must not steer a download out of the downloads folder.
  const auto cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (char c : suggested)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "download" : name;
}

fs::path user_downloads_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) return dir;
  return fs::path(g_get_home_dir()) / "Downloads";
}

Result<std::string> save_download_file(const fs::path& folder, std::string_view name, std::string_view contents) {
  if (name.empty()) return fail("empty file name");
  const std::string plain = download_file_name(name);
  const auto failure = [&](const std::string& reason) {
    return fail(fmt::format("save {} in {}: {}", plain, folder.string(), reason));
  };
  // The downloads folder is the user's own and may itself be a link they made; only what the page
  // names below it is held to a plain, new file.
  std::error_code ec;
  fs::create_directories(folder, ec);
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return failure(errno_text(errno));
  for (int n = 0; n <= k_max_copies; ++n) {
    const std::string candidate = numbered_name(plain, n);
    FileDescriptor file(
        ::openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid()) {
      if (errno == EEXIST) continue;
      return failure(errno_text(errno));
    }
    auto written = write_all(file.get(), contents);
    if (written && ::fsync(file.get()) != 0) written = fail(errno_text(errno));
    if (!written) {
      ::unlinkat(dir.get(), candidate.c_str(), 0);
      return failure(written.error());
    }
    return candidate;
  }
  return failure("every numbered name is taken");
}

}  // namespace halyx
