#pragma once
// Application-wide states reached by type. Each type is registered once, before any command runs;
// afterwards the registry itself is read-only, so lookups need no lock (each state guards itself).

#include <cxxabi.h>

#include <fmt/format.h>
#include <any>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "common/result.h"

namespace halyx {

template <class T>
std::string type_display_name() {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(typeid(T).name());
}

class ManagedStates {
 public:
  template <class T>
  Result<void> manage(std::shared_ptr<T> state) {
    const std::type_index key(typeid(T));
    if (m_states.contains(key))
      return fail(fmt::format("state for type '{}' is already being managed", type_display_name<T>()));
    m_states.emplace(key, std::move(state));
    return {};
  }

  // Null when the type was never registered.
  template <class T>
  T* find() const {
    const auto it = m_states.find(std::type_index(typeid(T)));
    if (it == m_states.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second).get();
  }

 private:
  // shared_ptr so that a state can outlive the registry on threads that hold it (the bridge).
  std::map<std::type_index, std::any> m_states;
};

}  // namespace halyx
