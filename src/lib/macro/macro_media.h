#pragma once
// Step thumbnails under "macro-media"/<recordingId>/<seq>.jpg in the application data folder,
// named by media references "macro-media/{id}/{seq}.jpg". Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "framework/call.h"

namespace halyx {

// Non-empty, only ASCII letters, digits, '-' and '_'.
bool is_valid_recording_id(std::string_view id);

// The recording's folder; fails with "invalid recording id: {}" or "app data dir: {}".
Result<std::filesystem::path> macro_media_dir(std::string_view recording_id);

// Writes (or overwrites) the step's file and answers its media reference.
Result<std::string> save_macro_media(std::string_view recording_id, std::uint32_t seq, const Bytes& bytes);
Result<Bytes> load_macro_media(std::string_view media_ref);
// A recording without media counts as deleted.
Result<void> delete_macro_media(std::string_view recording_id);

}  // namespace halyx
