/*
 * Replaces a file's content by writing the new bytes to a randomly named file beside the target
 * and renaming that over it, so the target is not rewritten piece by piece. The steps report
 * failure as text, and an empty string means success. The public entry turns exceptions, such as a
 * failed allocation, into the same kind of text.
 */
#include "service_check/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <random>
#include <system_error>

namespace tavrelo {

namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device entropy;
    // Two draws fill the high and the low 32 bits: 1 and 2 give 4294967298, so the name ends in
    // ".tmp-4294967298". Staying in the target's directory matters for the later rename, which
    // cannot move a file across file systems.
    const unsigned long long tag = (static_cast<unsigned long long>(entropy()) << 32U) ^ entropy();
    std::filesystem::path temp = target;
    temp += ".tmp-" + std::to_string(tag);
    return temp;
}

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::generic_category().message(errno);
}

// Writes the whole buffer and closes the file; "x" refuses to open a file
// that already exists, so a stray name can never be clobbered.
std::string write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wbx");
    if (file == nullptr) {
        return errno_text("cannot create temporary file");
    }
    std::string error;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        error = errno_text("write failed");
    }
    if (std::fflush(file) != 0 && error.empty()) {
        error = errno_text("write failed");
    }
    // fclose stands first in the condition, so the file is closed even after a failed write, while
    // the earlier error text is kept.
    if (std::fclose(file) != 0 && error.empty()) {
        error = errno_text("close failed");
    }
    return error;
}

std::string write_and_rename(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path temp = temporary_beside(target);
    std::string error = write_new_file(temp, bytes);
    if (error.empty()) {
        std::error_code ec;
        std::filesystem::rename(temp, target, ec);
        if (ec) {
            error = "rename failed: " + ec.message();
        }
    }
    if (!error.empty()) {
        // The removal has its own error code, so a failure here cannot replace the error being
        // reported.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
    }
    return error;
}

}  // namespace

std::string write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    try {
        return write_and_rename(target, bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace tavrelo
