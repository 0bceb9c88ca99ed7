#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrelo {

// Writes `bytes` to a fresh temporary file beside `target` and renames it
// over `target`, so that readers see either no file or the whole content.
// Returns an empty text on success, else the failure; on failure neither the
// temporary file nor a partial `target` is left behind. Never throws.
std::string write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tavrelo
