/*
 * Carries either a value or an error message as a return type, marked nodiscard so that ignoring
 * one draws a warning. `fail` makes an `Unexpected`, which converts to the error side of any
 * Result, while a plain value converts to the success side. Callers test the result before reading
 * either side.
 */
#pragma once
// A value or the exact error text the caller will show. Member names follow std::expected so the
// type can be swapped for it once the toolchain has C++23.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace halyx {

// A type of its own lets `Result<std::string>` tell an error from a value.
struct Unexpected {
  std::string message;
};

// Builds the error side of any Result: `return fail("write {}: {}")`.
inline Unexpected fail(std::string message) {
  return Unexpected{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  // Chosen by index, since T may itself be std::string and make both alternatives the same type.
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Unexpected error) : m_state(std::in_place_index<1>, std::move(error.message)) {}
  // Lets a string literal be returned for a `Result<std::string>`, which would otherwise need two
  // user conversions. The exclusions leave the other constructors to handle their own types.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
           !std::is_same_v<std::decay_t<U>, Unexpected> && !std::is_same_v<std::decay_t<U>, T>) Result(U&& value)
      : m_state(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool has_value() const { return m_state.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    // Where asserts are compiled out, std::get still throws on the wrong side.
    assert(has_value());
    return std::get<0>(m_state);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(m_state);
  }
  // Moves the value out of a temporary, so move-only types work.
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(m_state));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const {
    assert(!has_value());
    return std::get<1>(m_state);
  }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, std::string> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Unexpected error) : m_error(std::move(error.message)), m_failed(true) {}

  bool has_value() const { return !m_failed; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }
  const std::string& error() const {
    assert(m_failed);
    return m_error;
  }

 private:
  std::string m_error;
  // Kept apart from the text, so a failure with an empty message is still a failure.
  bool m_failed = false;
};

}  // namespace halyx
