// Output files that are whole or absent: written under a temporary name and
// renamed into place once complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace intro {

// True when the path names something other than a regular file or nothing
// at all: a device such as /dev/null, a pipe, a socket. Those are written
// in place; renaming a finished file over them would replace them.
bool IsSpecialFile(const std::string& path);

// A file written under a temporary name and renamed into place once it is
// complete, replacing what was there, so a failed run leaves nothing half-written under the name asked.
// A special file (IsSpecialFile) is written directly.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool Open();
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Commit();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool inPlace_;
    std::string partial_;
    std::FILE* file_ = nullptr;
    bool ok_ = true;
    bool committed_ = false;
};

// Writes the bytes under a temporary name (path + ".partial") and renames
// that into place once it is complete; false, leaving nothing behind under
// either name, when that fails.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace intro
