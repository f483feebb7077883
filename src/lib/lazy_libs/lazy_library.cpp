#include "lazy_libs/lazy_library.h"

#include <dlfcn.h>

namespace halyx {

void* SymbolTable::address(const char* name) {
  void* found = ::dlsym(m_handle, name);
  if (!found && m_first_missing.empty()) m_first_missing = name;
  return found;
}

void* LazyLibrary::open() {
  // RTLD_LOCAL: the library's names stay out of the process's global scope, so nothing else can
  // bind to them by accident; its own dependencies resolve as usual.
  void* handle = ::dlopen(m_soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    m_failure = "could not load " + (reason ? std::string(reason) : m_soname);
  }
  return handle;
}

void LazyLibrary::settle(const SymbolTable& table) {
  // A library without one of the functions is another version than the one we were built for;
  // none of its functions is used, so a caller never mixes a real answer with a failure.
  if (!table.first_missing().empty()) {
    m_failure = "could not load " + m_soname + ": it has no " + table.first_missing();
    return;
  }
  m_ready = true;
}

}  // namespace halyx
