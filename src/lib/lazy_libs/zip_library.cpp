/*
 * Finds libzip's functions by name in a library opened at run time and forwards calls to them.
 * Members ask functions() for the table, which is loaded on first use; on nullptr they answer a
 * failure in the form the function's callers already check, or do nothing where there is nothing
 * to release. The members that fill a caller's struct do so by hand in that case, so it never
 * stays uninitialised. process_zip holds the one shared instance.
 */
#include "lazy_libs/zip_library.h"

namespace halyx {

// The lookups run once per object, and the order matters for the message: the first name not found
// is the one reported, so a library without any of them is said to lack zip_open.
const ZipLibrary::Functions* ZipLibrary::functions() {
  const bool loaded = m_library.load([this](SymbolTable& table) {
    Functions& f = m_functions;
    table.find(f.open, "zip_open");
    table.find(f.fdopen, "zip_fdopen");
    table.find(f.close, "zip_close");
    table.find(f.discard, "zip_discard");
    table.find(f.strerror, "zip_strerror");
    table.find(f.error_init_with_code, "zip_error_init_with_code");
    table.find(f.error_strerror, "zip_error_strerror");
    table.find(f.error_fini, "zip_error_fini");
    table.find(f.get_num_entries, "zip_get_num_entries");
    table.find(f.get_name, "zip_get_name");
    table.find(f.stat_init, "zip_stat_init");
    table.find(f.stat_index, "zip_stat_index");
    table.find(f.fopen_index, "zip_fopen_index");
    table.find(f.fread, "zip_fread");
    table.find(f.fclose, "zip_fclose");
    table.find(f.file_strerror, "zip_file_strerror");
    table.find(f.source_buffer, "zip_source_buffer");
    table.find(f.file_add, "zip_file_add");
    table.find(f.set_file_compression, "zip_set_file_compression");
  });
  // A name that was not found leaves its pointer null, so a partly filled table must not reach the
  // callers.
  return loaded ? &m_functions : nullptr;
}

// Callers may pass a null error pointer when they do not want the code, hence the check before
// writing.
zip_t* ZipLibrary::refuse_open(int* error) {
  if (error) *error = ZIP_ER_INTERNAL;
  return nullptr;
}

zip_t* ZipLibrary::open(const char* path, int flags, int* error) {
  const auto* f = functions();
  return f ? f->open(path, flags, error) : refuse_open(error);
}

zip_t* ZipLibrary::fdopen(int fd, int flags, int* error) {
  // As libzip does on failure, the descriptor stays the caller's.
  const auto* f = functions();
  return f ? f->fdopen(fd, flags, error) : refuse_open(error);
}

int ZipLibrary::close(zip_t* archive) {
  const auto* f = functions();
  return f ? f->close(archive) : -1;
}

void ZipLibrary::discard(zip_t* archive) {
  if (const auto* f = functions()) f->discard(archive);
}

const char* ZipLibrary::strerror(zip_t* archive) {
  const auto* f = functions();
  // The archive is ignored without the library; the text is owned by m_library and stays valid as
  // long as this object.
  return f ? f->strerror(archive) : m_library.failure();
}

// This function returns nothing and so cannot report a failure; the fallback has to leave a struct
// that can be read.
void ZipLibrary::error_init_with_code(zip_error_t* error, int code) {
  if (const auto* f = functions()) {
    f->error_init_with_code(error, code);
    return;
  }
  *error = zip_error_t{};
  // Clearing came first, so only the code is set: with ZIP_ER_NOENT the error holds that code, no
  // system error and no text. error_strerror then still answers the load failure, not the code's
  // own message.
  error->zip_err = code;
}

const char* ZipLibrary::error_strerror(zip_error_t* error) {
  const auto* f = functions();
  return f ? f->error_strerror(error) : m_library.failure();
}

void ZipLibrary::error_fini(zip_error_t* error) {
  // Without the library nothing was allocated into the error.
  if (const auto* f = functions()) f->error_fini(error);
}

zip_int64_t ZipLibrary::get_num_entries(zip_t* archive, zip_flags_t flags) {
  const auto* f = functions();
  return f ? f->get_num_entries(archive, flags) : -1;
}

const char* ZipLibrary::get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  const auto* f = functions();
  return f ? f->get_name(archive, index, flags) : nullptr;
}

void ZipLibrary::stat_init(zip_stat_t* stat) {
  if (const auto* f = functions()) {
    f->stat_init(stat);
    return;
  }
  *stat = zip_stat_t{};  // no field valid
}

int ZipLibrary::stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
  const auto* f = functions();
  return f ? f->stat_index(archive, index, flags, stat) : -1;
}

zip_file_t* ZipLibrary::fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  const auto* f = functions();
  return f ? f->fopen_index(archive, index, flags) : nullptr;
}

zip_int64_t ZipLibrary::fread(zip_file_t* entry, void* buffer, zip_uint64_t size) {
  const auto* f = functions();
  // The answer is -1 and not 0, since 0 would look like the normal end of an entry and hide the
  // failure.
  return f ? f->fread(entry, buffer, size) : -1;
}

int ZipLibrary::fclose(zip_file_t* entry) {
  const auto* f = functions();
  // Unlike close, zip_fclose reports failure as an error code rather than -1, so the fallback is a
  // code too.
  return f ? f->fclose(entry) : ZIP_ER_INTERNAL;
}

const char* ZipLibrary::file_strerror(zip_file_t* entry) {
  const auto* f = functions();
  return f ? f->file_strerror(entry) : m_library.failure();
}

zip_source_t* ZipLibrary::source_buffer(zip_t* archive, const void* data, zip_uint64_t size, int free_when_done) {
  const auto* f = functions();
  // On the fallback path the data is not freed even when free_when_done is set, so it stays the
  // caller's.
  return f ? f->source_buffer(archive, data, size, free_when_done) : nullptr;
}

zip_int64_t ZipLibrary::file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  const auto* f = functions();
  // Success answers the new entry's index, which can be 0, so callers must test for a negative
  // value. On the fallback path the source is not taken over.
  return f ? f->file_add(archive, name, source, flags) : -1;
}

int ZipLibrary::set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
  const auto* f = functions();
  return f ? f->set_file_compression(archive, index, method, level) : -1;
}

ZipLibrary& process_zip() {
  // Never destroyed: an import on another thread may still run while the process exits.
  static auto* library = new ZipLibrary(k_zip_soname);
  return *library;
}

}  // namespace halyx
