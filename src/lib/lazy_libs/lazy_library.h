#pragma once
// A shared library opened on its first use instead of at the program's start, so that its
// relocations and constructors, and those of every library it brings along, cost nothing until a
// caller needs it. Opened once (RTLD_NOW | RTLD_LOCAL) and never closed; safe from any thread.

#include <mutex>
#include <string>

namespace halyx {

// The symbols of an opened library, typed by the caller; the first name not found is kept.
class SymbolTable {
 public:
  explicit SymbolTable(void* handle) : m_handle(handle) {}

  template <typename Function>
  void find(Function& out, const char* name) {
    out = reinterpret_cast<Function>(address(name));
  }
  const std::string& first_missing() const { return m_first_missing; }

 private:
  void* address(const char* name);

  void* m_handle;
  std::string m_first_missing;
};

class LazyLibrary {
 public:
  explicit LazyLibrary(std::string soname) : m_soname(std::move(soname)) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Opens the library on the first call and hands its symbols to `resolve` (which runs once);
  // answers whether the library opened and every name `resolve` asked for was found.
  template <typename Resolve>
  bool load(Resolve&& resolve) {
    std::call_once(m_once, [&] {
      void* handle = open();
      if (!handle) return;
      SymbolTable table(handle);
      resolve(table);
      settle(table);
    });
    return m_ready;
  }

  // Why load() answers false: "could not load {soname}: {reason}"; empty while it answers true.
  const char* failure() const { return m_failure.c_str(); }

 private:
  void* open();
  void settle(const SymbolTable& table);

  std::string m_soname;
  std::once_flag m_once;
  bool m_ready = false;
  std::string m_failure;
};

}  // namespace halyx
