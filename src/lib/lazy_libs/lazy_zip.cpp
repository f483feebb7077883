// The libzip functions the shell calls, defined here so that no program links libzip (and with it
// libcrypto) at start-up: each forwards to the library opened on the first call (zip_library.h).
// The signatures are libzip's own, from <zip.h>.

#include "lazy_libs/zip_library.h"

using halyx::process_zip;

extern "C" {

// With C linkage and libzip's own name, this is what the program's calls bind to. The real
// function is looked up by dlsym on the opened library's handle, so forwarding does not lead back
// here.
zip_t* zip_open(const char* path, int flags, int* error) {
  return process_zip().open(path, flags, error);
}

zip_t* zip_fdopen(int fd, int flags, int* error) {
  return process_zip().fdopen(fd, flags, error);
}

// A nonzero answer means the archive was not closed, and the caller still has to discard it.
int zip_close(zip_t* archive) {
  return process_zip().close(archive);
}

void zip_discard(zip_t* archive) {
  process_zip().discard(archive);
}

// While the library cannot be loaded the archive is not looked at, so a caller left with a null
// archive can still ask for the reason.
const char* zip_strerror(zip_t* archive) {
  return process_zip().strerror(archive);
}

void zip_error_init_with_code(zip_error_t* error, int code) {
  process_zip().error_init_with_code(error, code);
}

// The text can be stored inside the error, so it must be used before zip_error_fini.
const char* zip_error_strerror(zip_error_t* error) {
  return process_zip().error_strerror(error);
}

void zip_error_fini(zip_error_t* error) {
  process_zip().error_fini(error);
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  return process_zip().get_num_entries(archive, flags);
}

const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return process_zip().get_name(archive, index, flags);
}

void zip_stat_init(zip_stat_t* stat) {
  process_zip().stat_init(stat);
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
  return process_zip().stat_index(archive, index, flags, stat);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return process_zip().fopen_index(archive, index, flags);
}

// Zero means the end of the entry and -1 a failure, so a reading loop has to tell the two apart.
zip_int64_t zip_fread(zip_file_t* entry, void* buffer, zip_uint64_t size) {
  return process_zip().fread(entry, buffer, size);
}

int zip_fclose(zip_file_t* entry) {
  return process_zip().fclose(entry);
}

const char* zip_file_strerror(zip_file_t* entry) {
  return process_zip().file_strerror(entry);
}

zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t size, int free_when_done) {
  return process_zip().source_buffer(archive, data, size, free_when_done);
}

// On success the archive takes over the source, and the index answered is the one
// zip_set_file_compression expects.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  return process_zip().file_add(archive, name, source, flags);
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
  return process_zip().set_file_compression(archive, index, method, level);
}

}  // extern "C"
