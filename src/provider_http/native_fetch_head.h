#pragma once
// The update checker's HEAD request to an installer under the maker's web origin. Safe from any
// thread; every call has its own client. No redirect is followed: a 3xx answer is a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halyx {

inline constexpr std::uint64_t k_fetch_head_default_timeout_ms = 10000;

// The failure text of a 3xx answer.
std::string installer_moved_text(int status);

// Answers {status, headers} of the answer, or a failure text.
Result<Json> native_fetch_head(std::string_view url, std::optional<std::uint64_t> timeout_ms);

// The same, for URLs under `origin` (tests point it at a loopback server).
Result<Json> fetch_head_under_origin(std::string_view url, std::optional<std::uint64_t> timeout_ms,
                                     std::string_view origin);

}  // namespace halyx
