#pragma once
// The update checker's HEAD request to an installer under the maker's web origin. Safe from any
// thread; every call has its own client. It carries no key, so redirects (to a download host)
// are followed.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halyx {

inline constexpr std::uint64_t k_fetch_head_default_timeout_ms = 10000;

// Answers {status, headers} of the final answer, or a failure text.
Result<Json> native_fetch_head(std::string_view url, std::optional<std::uint64_t> timeout_ms);

// The same, for URLs under `origin` (tests point it at a loopback server).
Result<Json> fetch_head_under_origin(std::string_view url, std::optional<std::uint64_t> timeout_ms,
                                     std::string_view origin);

}  // namespace halyx
