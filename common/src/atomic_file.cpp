#include "tavrelo/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <algorithm>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavrelo {

namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device entropy;
    const unsigned long long tag = (static_cast<unsigned long long>(entropy()) << 32U) ^ entropy();
    std::filesystem::path temp = target;
    temp += ".tmp-" + std::to_string(tag);
    return temp;
}

#ifdef _WIN32
std::string windows_text(const char* what, DWORD error = ::GetLastError()) {
    return std::string(what) + ": " + std::system_category().message(static_cast<int>(error));
}
#else
std::string errno_text(const char* what, int error = errno) {
    return std::string(what) + ": " + std::generic_category().message(error);
}
#endif

#ifdef _WIN32

// Writes the whole buffer, pushes it to the disk and closes the file.
// CREATE_NEW refuses a name that already exists, so a stray file is never
// clobbered.
std::string write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return windows_text("cannot create temporary file");
    std::string error;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
        DWORD n = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
            error = windows_text("write failed");
            break;
        }
        done += n;
    }
    // Without this the rename can reach the disk before the data.
    if (error.empty() && !::FlushFileBuffers(file))
        error = windows_text("flush failed");
    if (!::CloseHandle(file) && error.empty())
        error = windows_text("close failed");
    return error;
}

// MOVEFILE_WRITE_THROUGH returns only once the move is on the disk; there
// is no directory to flush.
void sync_directory_of(const std::filesystem::path&) {}

// Another program that holds the target open for a moment (an indexer, an
// antivirus scanner, a backup) makes the replace fail with one of these;
// it is tried again over about a second before it counts as failed.
bool held_by_another_program(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
           code == ERROR_LOCK_VIOLATION;
}
constexpr DWORD kReplaceRetriesMs[] = {10, 20, 40, 80, 150, 250, 450};

// The temporary file under its final name; without `replace`, only when
// that name is free (the move fails with ERROR_ALREADY_EXISTS otherwise).
std::string move_into_place(const std::filesystem::path& temp, const std::filesystem::path& target,
                            bool replace, bool& exists) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    DWORD code = ERROR_SUCCESS;
    for (std::size_t attempt = 0;; ++attempt) {
        if (::MoveFileExW(temp.c_str(), target.c_str(), flags))
            return {};
        code = ::GetLastError();
        if (!held_by_another_program(code) || attempt == std::size(kReplaceRetriesMs))
            break;
        ::Sleep(kReplaceRetriesMs[attempt]);
    }
    exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    return windows_text(replace ? "rename failed" : "cannot create file", code);
}

#else

// Writes the whole buffer, pushes it to the disk and closes the file.
// O_EXCL refuses a name that already exists, so a stray file is never
// clobbered.
std::string write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno_text("cannot create temporary file");
    std::string error;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = errno_text("write failed");
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Without this the rename can reach the disk before the data: after a
    // power loss the target would then be empty.
    if (error.empty() && ::fsync(fd) != 0)
        error = errno_text("fsync failed");
    if (::close(fd) != 0 && error.empty())
        error = errno_text("close failed");
    return error;
}

// The rename lives in the directory; flushing it makes the new name
// durable. A failure here is not reported: the content is already whole,
// only its durability across a power loss is less certain.
void sync_directory_of(const std::filesystem::path& target) {
    const std::filesystem::path dir =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

#endif

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string write_and_rename(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path temp = temporary_beside(target);
    std::string error = write_new_file(temp, bytes);
    if (error.empty()) {
#ifdef _WIN32
        bool exists = false;
        error = move_into_place(temp, target, true, exists);
#else
        std::error_code ec;
        std::filesystem::rename(temp, target, ec);
        if (ec)
            error = "rename failed: " + ec.message();
#endif
    }
    if (!error.empty()) {
        remove_quietly(temp);
        return error;
    }
    sync_directory_of(target);
    return error;
}

// link() (a move that refuses an existing name, on Windows) publishes the
// finished temporary file under the new name only when that name is free,
// atomically; then the temporary name goes.
std::string write_and_link(const std::filesystem::path& target, std::string_view bytes,
                           bool& exists) {
    exists = false;
    const std::filesystem::path temp = temporary_beside(target);
    std::string error = write_new_file(temp, bytes);
#ifdef _WIN32
    if (error.empty())
        error = move_into_place(temp, target, false, exists);
#else
    if (error.empty() && ::link(temp.c_str(), target.c_str()) != 0) {
        const int link_error = errno;
        exists = link_error == EEXIST;
        error = errno_text("cannot create file", link_error);
    }
#endif
    remove_quietly(temp);
    if (error.empty())
        sync_directory_of(target);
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

std::string create_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   bool& exists) {
    exists = false;
    try {
        return write_and_link(target, bytes, exists);
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::filesystem::path create_numbered_file(const std::filesystem::path& folder,
                                           const std::function<std::string(int)>& name_for,
                                           std::string_view bytes, int max_tries,
                                           const std::string& exhausted) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("не удалось создать папку " + folder.string() + ": " +
                                 ec.message());
    for (int n = 1; n <= max_tries; ++n) {
        const std::filesystem::path path = folder / name_for(n);
        bool exists = false;
        const std::string error = create_file_atomically(path, bytes, exists);
        if (error.empty())
            return path;
        if (!exists)
            throw std::runtime_error(path.string() + ": " + error);
    }
    throw std::runtime_error(exhausted);
}

std::string read_file_or_empty(const std::filesystem::path& path) {
    std::string failure;
    return read_file(path, failure);
}

std::string read_file(const std::filesystem::path& path, std::string& failure) {
    failure.clear();
    std::error_code ec;
    // A directory in place of the file made the stream throw.
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            failure = std::strerror(errno);
            return {};
        }
        std::string text;
        char block[4096];
        while (in.read(block, sizeof block) || in.gcount() > 0)
            text.append(block, static_cast<std::size_t>(in.gcount()));
        if (in.bad()) {
            failure = std::strerror(errno);
            return {};
        }
        return text;
    } catch (const std::exception& e) {
        failure = e.what();
        return {};
    }
}

}  // namespace tavrelo
