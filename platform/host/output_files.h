// Output files that are whole or absent: written under a temporary name and
// renamed into place once complete.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace intro {

// True when the path names something other than a regular file or nothing
// at all: a device such as /dev/null, a pipe, a socket; or is a link in
// /dev or a name in /proc, as /dev/stdout is when it leads to a file. Those
// are written in place; renaming a finished file over them would replace them.
bool IsSpecialFile(const std::string& path);

// True when the path names a folder (a link to one too).
bool IsFolder(const std::string& path);

// True when outputs under both paths would be one file: one special file
// (through links too), which both would write in place; a special file that
// leads to the file under the other path, which the other would be renamed
// over; or one name in one folder, which both would be renamed to.
bool SameFile(const std::string& a, const std::string& b);

// "cannot write PATH: REASON", the reason from errno.
std::string CannotWrite(const std::string& path, int error);

// A file written under a temporary name in the folder of its path and renamed
// into place by Commit, so a failed run leaves nothing half-written under the
// name asked; a file it replaces keeps its permissions. The temporary name is
// short and fixed in length, so any name the folder accepts can be written. A
// special file (IsSpecialFile) is written directly. Every failure gives its
// "cannot write" line in error.
//
// A blocking write or open that a signal interrupts is retried unless `stop`
// (when given) holds a signal number by then.
class OutputFile {
public:
    explicit OutputFile(std::string path, const std::atomic<int>* stop = nullptr);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // removes the temporary file unless committed

    // Creates the temporary file (opens a special file).
    bool Open(std::string& error);
    bool Write(const void* data, std::size_t size, std::string& error);
    bool Write(std::string_view text, std::string& error) { return Write(text.data(), text.size(), error); }
    // Writes out what is buffered, makes it durable and closes the file.
    bool Finish(std::string& error);
    // Renames the finished temporary file into place.
    bool Commit(std::string& error);
    // Takes a committed file away again, when a later output failed, and
    // puts back the file it replaced.
    void Revoke();

    const std::string& Path() const { return path_; }
    // Where the contents go until Commit: the temporary file or the special file.
    const std::string& WorkingPath() const { return working_; }
    bool InPlace() const { return inPlace_; }

private:
    bool Flush(std::string& error);
    bool WriteOut(const std::uint8_t* bytes, std::size_t size, std::string& error);

    std::string path_;
    const std::atomic<int>* stop_;
    bool inPlace_;
    std::string working_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    bool created_ = false;
    bool committed_ = false;
    // A second name of the file that Commit replaced, removed with this.
    std::string previous_;
};

// Writes the bytes under a temporary name and renames that into place once it
// is complete; false, with errno set to the cause and nothing left behind
// under either name, when that fails.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace intro
