#pragma once

#include <string>

#include "common/result.h"

namespace halyx {

// This launch's invoke key: 16 bytes from the OS random source as 20 characters of Z85.
Result<std::string> generate_invoke_key();

}  // namespace halyx
