/*
 * Finds libcurl's functions by name in a library opened at run time and forwards calls to them.
 * Members go through functions(), which loads on first use and then answers either the filled
 * table or nullptr, and on nullptr they give a failure value of their own. Options need more care,
 * because curl_option_type must first tell how to read the variadic value. process_curl holds the
 * one shared instance, and curl_process_setup runs the global setup through it.
 */
#include "lazy_libs/curl_library.h"

namespace halyx {
namespace {

// Any function pointer travels through "..." as itself; libcurl reads it back as the callback
// type the option names.
using AnyCallback = void (*)();

// The blob range is the last, so no following base bounds it and this width does: 40000 + 10000
// makes 50000 the first unknown number.
constexpr int k_curl_option_range = 10000;

}  // namespace

// The bases are tested in ascending order, so the first one above the number ends its range.
// CURLOPT_WRITEFUNCTION is 20011: not below 10000 or 20000, but below 30000, hence Function.
// Reordering the tests would misfile options.
CurlOptionType curl_option_type(CURLoption option) {
  const int number = option;
  if (number < CURLOPTTYPE_LONG) return CurlOptionType::Unknown;
  if (number < CURLOPTTYPE_OBJECTPOINT) return CurlOptionType::Long;
  if (number < CURLOPTTYPE_FUNCTIONPOINT) return CurlOptionType::Pointer;
  if (number < CURLOPTTYPE_OFF_T) return CurlOptionType::Function;
  if (number < CURLOPTTYPE_BLOB) return CurlOptionType::Offset;
  if (number < CURLOPTTYPE_BLOB + k_curl_option_range) return CurlOptionType::Blob;
  return CurlOptionType::Unknown;
}

// The names are looked up on the first call alone; later calls just read the outcome, so a failed
// load is not tried again.
const CurlLibrary::Functions* CurlLibrary::functions() {
  const bool loaded = m_library.load([this](SymbolTable& table) {
    Functions& f = m_functions;
    table.find(f.global_init, "curl_global_init");
    table.find(f.easy_init, "curl_easy_init");
    table.find(f.easy_cleanup, "curl_easy_cleanup");
    table.find(f.easy_setopt, "curl_easy_setopt");
    table.find(f.easy_getinfo, "curl_easy_getinfo");
    table.find(f.easy_perform, "curl_easy_perform");
    table.find(f.easy_strerror, "curl_easy_strerror");
    table.find(f.free_memory, "curl_free");
    table.find(f.slist_append, "curl_slist_append");
    table.find(f.slist_free_all, "curl_slist_free_all");
    table.find(f.url, "curl_url");
    table.find(f.url_cleanup, "curl_url_cleanup");
    table.find(f.url_get, "curl_url_get");
    table.find(f.url_set, "curl_url_set");
  });
  // A missing name leaves a null pointer in the table, so the table is handed out only when the
  // whole load succeeded.
  return loaded ? &m_functions : nullptr;
}

CURLcode CurlLibrary::global_init(long flags) {
  const auto* f = functions();
  return f ? f->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* CurlLibrary::easy_init() {
  const auto* f = functions();
  return f ? f->easy_init() : nullptr;
}

void CurlLibrary::easy_cleanup(CURL* handle) {
  if (const auto* f = functions()) f->easy_cleanup(handle);
}

// The real curl_easy_setopt is variadic and cannot take a va_list, so the value is read here and
// passed on again. The type given to va_arg must match what the caller passed, or the read is
// undefined.
CURLcode CurlLibrary::easy_setopt(CURL* handle, CURLoption option, std::va_list value) {
  const auto* f = functions();
  if (!f) return CURLE_FAILED_INIT;
  switch (curl_option_type(option)) {
    case CurlOptionType::Long: return f->easy_setopt(handle, option, va_arg(value, long));
    case CurlOptionType::Pointer: return f->easy_setopt(handle, option, va_arg(value, void*));
    case CurlOptionType::Function: return f->easy_setopt(handle, option, va_arg(value, AnyCallback));
    case CurlOptionType::Offset: return f->easy_setopt(handle, option, va_arg(value, curl_off_t));
    case CurlOptionType::Blob: return f->easy_setopt(handle, option, va_arg(value, curl_blob*));
    case CurlOptionType::Unknown: break;
  }
  return CURLE_BAD_FUNCTION_ARGUMENT;
}

CURLcode CurlLibrary::easy_getinfo(CURL* handle, CURLINFO info, std::va_list value) {
  const auto* f = functions();
  // Info results go to a long*, a curl_off_t* or a char** alike; the pointer travels as void* and
  // libcurl picks the type from the info number.
  return f ? f->easy_getinfo(handle, info, va_arg(value, void*)) : CURLE_FAILED_INIT;
}

CURLcode CurlLibrary::easy_perform(CURL* handle) {
  const auto* f = functions();
  return f ? f->easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* CurlLibrary::easy_strerror(CURLcode code) {
  const auto* f = functions();
  // Without the library the code is ignored and the load failure is told instead. That text
  // belongs to m_library, so it lives as long as this object.
  return f ? f->easy_strerror(code) : m_library.failure();
}

void CurlLibrary::free_memory(void* memory) {
  if (const auto* f = functions()) f->free_memory(memory);
}

curl_slist* CurlLibrary::slist_append(curl_slist* list, const char* line) {
  const auto* f = functions();
  // A null answer leaves the given list as it was, so a caller must keep its old pointer until it
  // has checked the result.
  return f ? f->slist_append(list, line) : nullptr;
}

void CurlLibrary::slist_free_all(curl_slist* list) {
  if (const auto* f = functions()) f->slist_free_all(list);
}

CURLU* CurlLibrary::url() {
  const auto* f = functions();
  return f ? f->url() : nullptr;
}

void CurlLibrary::url_cleanup(CURLU* url) {
  if (const auto* f = functions()) f->url_cleanup(url);
}

CURLUcode CurlLibrary::url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  const auto* f = functions();
  return f ? f->url_get(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode CurlLibrary::url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  const auto* f = functions();
  return f ? f->url_set(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

CurlLibrary& process_curl() {
  // Never destroyed: a transfer on another thread may still run while the process exits.
  static auto* library = new CurlLibrary(k_curl_soname);
  return *library;
}

CURLcode curl_process_setup() {
  // The static is initialised once even when threads race here, and a failed result is kept as
  // well, so later callers get the same error.
  static const CURLcode result = process_curl().global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

}  // namespace halyx
