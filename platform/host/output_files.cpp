#include "platform/host/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#endif

namespace intro {
namespace {

#ifdef _WIN32
// Bytes as they are, and no handle left to programs started later.
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;
int fsync(int fd) { return _commit(fd); }
#else
constexpr int kOpenFlags = O_CLOEXEC;
#endif

constexpr std::size_t kBufferBytes = 1 << 16;
// Tries of a new temporary name when one is taken.
constexpr int kTemporaryNameTries = 1000;

bool Stopped(const std::atomic<int>* stop) { return stop != nullptr && stop->load() != 0; }

// File names are UTF-8 bytes, as the C library takes them (on Windows the
// programs' manifest makes them so); std::filesystem would read a plain
// std::string there in the C library's locale instead.
std::filesystem::path PathOf(const std::string& name) { return std::u8string(name.begin(), name.end()); }

std::string NameOf(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// A hidden name beside the path, named after the process, so that runs side
// by side in one folder do not take each other's names.
std::string TemporaryName(const std::string& path, int n, const char* ending) {
    const std::filesystem::path folder = PathOf(path).parent_path();
    return NameOf(folder / (".intro-" + std::to_string(getpid()) + "-" + std::to_string(n) + ending));
}

// A second name for the file under the path, if there is one and the file
// system allows it; empty otherwise.
std::string KeepPrevious(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(PathOf(path), error))) return {};
    for (int n = 0; n < kTemporaryNameTries; ++n) {
        std::string previous = TemporaryName(path, n, ".previous");
        std::filesystem::create_hard_link(PathOf(path), PathOf(previous), error);
        if (!error) return previous;
        if (error != std::errc::file_exists) break;
    }
    return {};
}

}  // namespace

bool IsSpecialFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(PathOf(path), error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return true;
    // No temporary file belongs in /proc, and in /dev a rename would
    // replace the link (/dev/stdout, /dev/fd/1) instead of the file it
    // leads to. A plain file in a folder there (/dev/shm) is a file.
    const std::filesystem::path name = PathOf(path);
    const std::u8string place = std::filesystem::absolute(name, error).lexically_normal().generic_u8string();
    if (error) return false;
    return place.starts_with(u8"/proc/") ||
           (place.starts_with(u8"/dev/") && std::filesystem::is_symlink(std::filesystem::symlink_status(name, error)));
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(PathOf(path), error);
}

bool SameFile(const std::string& a, const std::string& b) {
    const bool specialA = IsSpecialFile(a);
    const bool specialB = IsSpecialFile(b);
    if (specialA || specialB) {
        // A special file can lead to the other's file too (/dev/stdout to
        // a file that the other output would then be renamed over).
        struct stat sa {};
        struct stat sb {};
        return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
               sa.st_ino == sb.st_ino;
    }
    // The folder resolved, the name as given: a rename replaces a link
    // under that name instead of following it.
    const auto entry = [](const std::string& path, std::error_code& error) {
        const std::filesystem::path p = PathOf(path);
        const std::filesystem::path parent = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
        return std::filesystem::weakly_canonical(std::filesystem::absolute(parent, error), error) / p.filename();
    };
    std::error_code errorA;
    std::error_code errorB;
    const auto entryA = entry(a, errorA);
    const auto entryB = entry(b, errorB);
    return a == b || (!errorA && !errorB && entryA == entryB);
}

std::string CannotWrite(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

OutputFile::OutputFile(std::string path, const std::atomic<int>* stop)
    : path_(std::move(path)), stop_(stop), inPlace_(IsSpecialFile(path_)) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (created_ && !committed_) unlink(working_.c_str());
    if (!previous_.empty()) unlink(previous_.c_str());
}

bool OutputFile::Open(std::string& error) {
    if (inPlace_) {
        working_ = path_;
        while ((fd_ = open(path_.c_str(), O_WRONLY | kOpenFlags)) < 0 && errno == EINTR && !Stopped(stop_)) {
        }
    } else {
        for (int n = 0; n < kTemporaryNameTries; ++n) {
            working_ = TemporaryName(path_, n, ".partial");
            fd_ = open(working_.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        created_ = fd_ >= 0;
#ifndef _WIN32
        // The file this replaces keeps its permissions: a private one is not
        // made readable by everyone.
        struct stat replaced {};
        if (created_ && stat(path_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
            fchmod(fd_, replaced.st_mode & 0777);
        }
#endif
    }
    if (fd_ < 0) {
        error = CannotWrite(path_, errno);
        return false;
    }
    buffer_.reserve(kBufferBytes);
    return true;
}

bool OutputFile::Write(const void* data, std::size_t size, std::string& error) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (buffer_.size() + size > kBufferBytes && !Flush(error)) return false;
    if (size >= kBufferBytes) return WriteOut(bytes, size, error);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool OutputFile::Flush(std::string& error) {
    if (!WriteOut(buffer_.data(), buffer_.size(), error)) return false;
    buffer_.clear();
    return true;
}

bool OutputFile::WriteOut(const std::uint8_t* bytes, std::size_t size, std::string& error) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR && !Stopped(stop_)) continue;
        if (n <= 0) {
            error = CannotWrite(path_, n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::Finish(std::string& error) {
    if (!Flush(error)) return false;
    // A file system may report a failed write only here (space it had
    // promised, a network file system).
    const bool synced = inPlace_ || fsync(fd_) == 0;
    const int syncError = errno;
    const bool closed = close(fd_) == 0 || errno == EINTR;
    fd_ = -1;
    if (!synced || !closed) {
        error = CannotWrite(path_, synced ? errno : syncError);
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string& error) {
    if (!inPlace_) {
        // The file this replaces keeps a second name until the run is done,
        // so that Revoke can put it back.
        previous_ = KeepPrevious(path_);
        // std::filesystem::rename replaces an existing file on every system;
        // the C library's rename does not on Windows.
        std::error_code renamed;
        std::filesystem::rename(PathOf(working_), PathOf(path_), renamed);
        if (renamed) {
            error = "cannot write " + path_ + ": " + renamed.message();
            return false;
        }
    }
    committed_ = true;
    return true;
}

void OutputFile::Revoke() {
    if (!committed_ || inPlace_) return;
    std::error_code error;
    if (!previous_.empty()) {
        std::filesystem::rename(PathOf(previous_), PathOf(path_), error);
        if (!error) previous_.clear();
    } else {
        unlink(path_.c_str());
    }
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    int cause = 0;
    {
        OutputFile file(path);
        std::string error;
        if (file.Open(error) && file.Write(bytes.data(), bytes.size(), error) && file.Finish(error) &&
            file.Commit(error)) {
            return true;
        }
        cause = errno;
    }
    errno = cause;
    return false;
}

}  // namespace intro
