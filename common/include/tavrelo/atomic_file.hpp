#pragma once
// The one way the agent writes a file that someone relies on (agent.json,
// the cached ca.crt, measurement files): readers, and a machine that loses
// power halfway, see either the old content or the whole new content.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tavrelo {

// Writes `bytes` to a fresh temporary file with a unique name beside
// `target`, flushes it to the disk, renames it over `target` and flushes the
// directory, so the rename itself survives a power loss. Returns an empty
// text on success, else the failure; on failure neither the temporary file
// nor a partial `target` is left behind. Never throws.
std::string write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Like write_file_atomically, but never replaces an existing file: the
// whole file appears under `target` only when no file of that name existed.
// Sets `exists` (and returns its failure text) when one did.
std::string create_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   bool& exists);

// A new file in `folder` (created when missing) under the first free name
// of name_for(1), name_for(2), ... name_for(max_tries), written like
// create_file_atomically: an earlier file of the same name is never
// replaced. Returns its path; throws std::runtime_error with the reason
// when nothing could be written, `exhausted` when every name was taken.
std::filesystem::path create_numbered_file(const std::filesystem::path& folder,
                                           const std::function<std::string(int)>& name_for,
                                           std::string_view bytes, int max_tries,
                                           const std::string& exhausted);

// The whole content of the file that those writes keep, or "" for anything
// that is not a readable regular file (missing, a directory in its place,
// unreadable). Never throws.
std::string read_file_or_empty(const std::filesystem::path& path);
// The same, and `failure` says why a regular file that is there could not
// be read (permission denied, an I/O error); "" when it was read, or when
// nothing readable is there at all (missing, a directory in its place).
std::string read_file(const std::filesystem::path& path, std::string& failure);

}  // namespace tavrelo
