#pragma once
// Mission artifacts on disk: "{app data}/artifacts/{plan id}/{file name}", each of the two one
// sanitised segment, so a page can name a file only inside its plan's own folder. Safe from any
// thread (callers serialise writes to one file).

#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// Writes (or replaces) the file and answers its full path as text. A failed write leaves the old
// file as it was. Fails with the sanitiser's text, "app data dir: {}", "create {folder}: {}" or
// "write {file}: {}"; nothing is created before both segments passed.
Result<std::string> save_artifact_file(std::string_view plan_id, std::string_view file_name, std::string_view contents);

}  // namespace halyx
