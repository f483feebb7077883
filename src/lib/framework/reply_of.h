#pragma once
// The one way a command body turns its result into the reply: the error text, or null for
// Result<void>, or the value: a record with `to_json()`, an ordered record (keys stay in the order
// written), raw bytes, a reply as it is, or anything JSON holds.

#include <concepts>
#include <type_traits>
#include <utility>

#include "framework/call.h"

namespace halyx {

template <class T>
CallOutcome reply_of(Result<T> result) {
  if (!result) return fail(result.error());
  if constexpr (std::is_void_v<T>) {
    return CommandReply(Json(nullptr));
  } else if constexpr (std::is_same_v<T, CommandReply>) {
    return std::move(*result);
  } else if constexpr (std::is_same_v<T, OrderedJson>) {
    return CommandReply::ordered(*result);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return CommandReply::bytes(std::move(*result));
  } else if constexpr (requires(const T& value) {
                         { value.to_json() } -> std::same_as<OrderedJson>;
                       }) {
    return CommandReply::ordered(result->to_json());
  } else if constexpr (requires(const T& value) { value.to_json(); }) {
    return CommandReply(result->to_json());
  } else {
    return CommandReply(Json(std::move(*result)));
  }
}

}  // namespace halyx
