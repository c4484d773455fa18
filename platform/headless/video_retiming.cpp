/*
 * Sets the frame delays of a finished APNG or GIF by walking its blocks in order and overwriting a
 * few bytes in place, so the file keeps its length. Both walks go through a PatchedFile, which
 * serves small reads from its window and writes straight to the descriptor. An I/O error sticks in
 * that object and fails later reads, so a walk can simply stop and let Outcome tell the error from
 * an unexpected layout. Delays patched before a walk gives up stay in the file.
 */
#include "platform/headless/video_retiming.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace intro {
namespace {

// A file read through a window of 64 KiB and patched in place.
class PatchedFile {
public:
    explicit PatchedFile(int fd) : fd_(fd), window_(kWindowBytes) {
        struct stat s {};
        failed_ = fstat(fd, &s) != 0;
        size_ = failed_ ? 0 : static_cast<std::uint64_t>(s.st_size);
    }

    std::uint64_t Size() const { return size_; }
    bool Failed() const { return failed_; }

    // Copies n bytes (at most the window) from the file at `at`; false past
    // the end or when reading fails.
    bool Read(std::uint64_t at, std::uint8_t* out, std::size_t n) {
        // Subtracting once `at` is known to lie within the file avoids the overflow that at + n
        // could have.
        if (failed_ || at > size_ || n > size_ - at) return false;
        if (at < start_ || at + n > start_ + filled_) {
            if (!Fill(at)) return false;
        }
        std::memcpy(out, &window_[at - start_], n);
        return true;
    }

    // Gives 0 past the end or on failure, which the GIF walk takes for a sub-block terminator; it
    // then checks its position and Failed().
    std::uint8_t Byte(std::uint64_t at) {
        std::uint8_t b = 0;
        Read(at, &b, 1);
        return b;
    }

    void Write(std::uint64_t at, const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t done = 0; !failed_ && done < n;) {
            const ssize_t w = pwrite(fd_, bytes + done, n - done, static_cast<off_t>(at + done));
            if (w < 0 && errno == EINTR) continue;
            failed_ = w <= 0;
            // A return of 0 sets no errno, and IoFailed promises one.
            if (w == 0) errno = EIO;
            if (w > 0) done += static_cast<std::size_t>(w);
        }
        // Keep the window as the file is now.
        for (std::size_t i = 0; i < n; ++i) {
            if (at + i >= start_ && at + i < start_ + filled_) window_[at + i - start_] = bytes[i];
        }
    }

private:
    static constexpr std::size_t kWindowBytes = 1 << 16;

    bool Fill(std::uint64_t at) {
        start_ = at;
        filled_ = 0;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size_ - at));
        while (filled_ < wanted) {
            const ssize_t r = pread(fd_, &window_[filled_], wanted - filled_, static_cast<off_t>(at + filled_));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r == 0) errno = EIO;  // shorter than it was a moment ago
                failed_ = true;
                return false;
            }
            filled_ += static_cast<std::size_t>(r);
        }
        return true;
    }

    int fd_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> window_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    bool failed_ = false;
};

RetimeResult Outcome(const PatchedFile& file, bool laidOut) {
    // Failure is tested first, since a failed read also cuts a walk short and would pass for a
    // wrong layout.
    if (file.Failed()) return RetimeResult::IoFailed;
    return laidOut ? RetimeResult::Done : RetimeResult::NotLaidOut;
}

std::uint32_t BigEndian32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

}  // namespace

RetimeResult RetimeApng(int fd) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PatchedFile file(fd);
    std::uint8_t signature[8];
    if (!file.Read(0, signature, 8) || std::memcmp(signature, kSignature, 8) != 0) return Outcome(file, false);
    std::uint64_t at = 8;
    std::uint8_t header[8];  // length and type
    bool ended = false;
    // A chunk has 12 bytes besides its data: length, type and CRC. Having them inside the file
    // also keeps the subtraction below from wrapping.
    while (!ended && at + 12 <= file.Size() && file.Read(at, header, 8)) {
        const std::uint32_t length = BigEndian32(header);
        if (length > file.Size() - at - 12) return Outcome(file, false);
        if (std::memcmp(header + 4, "fcTL", 4) == 0 && length == 26) {
            std::uint8_t chunk[30];  // type and data, which the CRC covers
            if (!file.Read(at + 4, chunk, sizeof chunk)) break;
            // Skips the 4-byte type, then 20 bytes of data: sequence number, width, height and the
            // x and y offsets.
            std::uint8_t* delay = chunk + 4 + 20;
            delay[0] = 0;
            delay[1] = 1;  // numerator
            delay[2] = 0;
            delay[3] = 70;  // denominator
            const auto crc = static_cast<std::uint32_t>(crc32(0L, chunk, sizeof chunk));
            const std::uint8_t crcBytes[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                              static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
            file.Write(at + 8 + 20, delay, 4);
            file.Write(at + 8 + length, crcBytes, 4);
        }
        ended = std::memcmp(header + 4, "IEND", 4) == 0;
        at += 12 + length;
    }
    // IEND must be the last chunk and end exactly where the file does.
    return Outcome(file, ended && at == file.Size());
}

RetimeResult RetimeGif(int fd) {
    PatchedFile file(fd);
    if (file.Size() < 13) return Outcome(file, false);
    // With the top bit set, the low three bits give the size: flags 0xF7 mean 3 << 8 = 768 bytes,
    // 256 RGB entries.
    const auto tableBytes = [](std::uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u; };
    std::uint64_t at = 13 + tableBytes(file.Byte(10));
    const auto skipSubBlocks = [&file, &at] {
        for (std::uint8_t n; at < file.Size() && (n = file.Byte(at)) != 0;) at += 1u + n;
        // Steps over the terminator. If the file ran out before one, `at` is already at or past
        // the size, so this puts it beyond and the check fails.
        ++at;
        return at <= file.Size() && !file.Failed();
    };
    std::uint64_t frame = 0;
    while (at < file.Size() && file.Byte(at) != 0x3B && !file.Failed()) {
        const std::uint8_t introducer = file.Byte(at);
        if (introducer == 0x21 && at + 1 < file.Size()) {
            if (file.Byte(at + 1) == 0xF9 && at + 7 < file.Size() && file.Byte(at + 2) == 4) {
                // Frame i ends at 100 (i + 1) / 70 hundredths, rounded.
                const std::uint64_t delay = ((frame + 1) * 10 + 3) / 7 - (frame * 10 + 3) / 7;
                // Subtracting rounded end times keeps the rounding from adding up: the ends fall
                // at 1, 3, 4, 6, 7, 9, 10, so the second frame gets 3 - 1 = 2. No delay exceeds 2,
                // so the high byte is 0.
                const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(delay), 0};
                file.Write(at + 4, bytes, 2);
                ++frame;
            }
            // Past the introducer and label; the rest, the 4-byte block just patched included, is
            // skipped as sub-blocks.
            at += 2;
            if (!skipSubBlocks()) return Outcome(file, false);
        } else if (introducer == 0x2C && at + 10 <= file.Size()) {
            at += 10 + tableBytes(file.Byte(at + 9)) + 1;  // descriptor, local table, LZW code size
            if (!skipSubBlocks()) return Outcome(file, false);
        } else {
            return Outcome(file, false);
        }
    }
    // Stopping short of the size means the trailer was reached; a file that runs out without one
    // counts as not laid out.
    return Outcome(file, frame > 0 && at < file.Size());
}

}  // namespace intro
