/*
 * Writes a file so that an ordinary path gets its new contents only when everything succeeded. The
 * order is Open, then any number of Writes, then Commit, which closes and renames; Write and
 * Commit need an Open that succeeded. WriteWholeFile runs the whole sequence for bytes already in
 * memory.
 */
#include "platform/headless/output_files.h"

#include <filesystem>

namespace intro {

bool IsSpecialFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

// The members are initialised in the order the class declares them, each from the ones before it,
// so that order must stay.
OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), inPlace_(IsSpecialFile(path_)), partial_(inPlace_ ? path_ : path_ + ".partial") {}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_ && !inPlace_) std::remove(partial_.c_str());
}

bool OutputFile::Open() {
    file_ = std::fopen(partial_.c_str(), "wb");
    return file_ != nullptr;
}

bool OutputFile::Write(const void* data, std::size_t size) {
    // One short write makes ok_ false for good: later writes are skipped and Commit refuses to
    // rename.
    ok_ = ok_ && std::fwrite(data, 1, size, file_) == size;
    return ok_;
}

bool OutputFile::Commit() {
    // Closing flushes what stdio still buffers, so a full disk may show up only here, before the
    // rename.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok_ || !closed) return false;
    if (!inPlace_) {
        // std::filesystem::rename replaces an existing file on every system;
        // the C library's rename does not on Windows.
        std::error_code error;
        std::filesystem::rename(partial_, path_, error);
        if (error) return false;
    }
    committed_ = true;
    return true;
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    OutputFile file(path);
    return file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace intro
