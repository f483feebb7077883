#pragma once
// libzip's functions as the shell calls them, from a library opened on the first call. Each member
// answers what libzip answers; while the library cannot be loaded, it answers the failure the
// function itself reports (a null archive with ZIP_ER_INTERNAL, a null source or entry, -1), and
// the *strerror members the reason, so the caller's own error path shows it. Safe from any thread.

#include <zip.h>

#include <string>

#include "lazy_libs/lazy_library.h"

namespace halyx {

inline constexpr const char* k_zip_soname = "libzip.so.4";

class ZipLibrary {
 public:
  explicit ZipLibrary(std::string soname) : m_library(std::move(soname)) {}

  zip_t* open(const char* path, int flags, int* error);
  zip_t* fdopen(int fd, int flags, int* error);
  int close(zip_t* archive);
  void discard(zip_t* archive);
  const char* strerror(zip_t* archive);
  void error_init_with_code(zip_error_t* error, int code);
  const char* error_strerror(zip_error_t* error);
  void error_fini(zip_error_t* error);
  zip_int64_t get_num_entries(zip_t* archive, zip_flags_t flags);
  const char* get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags);
  void stat_init(zip_stat_t* stat);
  int stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat);
  zip_file_t* fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags);
  zip_int64_t fread(zip_file_t* entry, void* buffer, zip_uint64_t size);
  int fclose(zip_file_t* entry);
  const char* file_strerror(zip_file_t* entry);
  zip_source_t* source_buffer(zip_t* archive, const void* data, zip_uint64_t size, int free_when_done);
  zip_int64_t file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags);
  int set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level);

 private:
  struct Functions {
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_fdopen) fdopen = nullptr;
    decltype(&::zip_close) close = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&::zip_error_strerror) error_strerror = nullptr;
    decltype(&::zip_error_fini) error_fini = nullptr;
    decltype(&::zip_get_num_entries) get_num_entries = nullptr;
    decltype(&::zip_get_name) get_name = nullptr;
    decltype(&::zip_stat_init) stat_init = nullptr;
    decltype(&::zip_stat_index) stat_index = nullptr;
    decltype(&::zip_fopen_index) fopen_index = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_file_strerror) file_strerror = nullptr;
    decltype(&::zip_source_buffer) source_buffer = nullptr;
    decltype(&::zip_file_add) file_add = nullptr;
    decltype(&::zip_set_file_compression) set_file_compression = nullptr;
  };
  // The resolved functions, or nullptr when the library is missing.
  const Functions* functions();
  // A null archive, with *error (when given) set as libzip sets it for an internal failure.
  static zip_t* refuse_open(int* error);

  LazyLibrary m_library;
  Functions m_functions;
};

// The process's libzip, behind the C definitions every program links in place of the library.
ZipLibrary& process_zip();

}  // namespace halyx
