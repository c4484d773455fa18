#include "platform/headless/video_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/headless/output_files.h"

extern char** environ;

namespace intro {
namespace {

constexpr auto kPaletteIndices = [] {
    std::array<std::uint8_t, 256> indices{};
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i);
    return indices;
}();

// Where the text colours lie in a paletted video's palette: past the
// intro's own entries, which no graphics frame goes beyond.
constexpr std::size_t kTextColourIndex = kPaletteEntries;

}  // namespace

VideoWriter::~VideoWriter() {
    Finish();
    if (!committed_) std::remove(partial_.c_str());
}

bool VideoWriter::Start(std::string& error) {
    if (IsSpecialFile(path_)) {
        // The finished video is renamed into place and some formats are
        // patched after ffmpeg has written them: that needs a file.
        error = "cannot write video to " + path_ + ": not a regular file";
        return false;
    }
    int input[2];
    int messages[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(messages, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        close(input[0]);
        close(input[1]);
        return false;
    }
    const std::string size = std::to_string(scaling_.Width()) + "x" + std::to_string(scaling_.Height());
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo",
                                     "-pix_fmt", format_.paletted ? "pal8" : "rgb24", "-video_size", size,
                                     "-framerate", "70", "-i", "pipe:0"};
    args.insert(args.end(), format_.encoder.begin(), format_.encoder.end());
    args.insert(args.end(), {"-f", std::string(format_.muxer), "-y", partial_});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages[1], STDERR_FILENO);
    const int rc = posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(messages[1]);
    input_ = input[1];
    messages_ = messages[0];
    if (rc != 0) {
        pid_ = -1;
        error = std::string("cannot run ffmpeg to write video (") + std::strerror(rc) +
                "); it is in Debian's ffmpeg package";
        return false;
    }
    fcntl(messages_, F_SETFL, fcntl(messages_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool VideoWriter::Write(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette) {
    if (!ok_) return false;
    std::vector<std::uint8_t> bytes = ScaleFrame(frame, scaling_);
    if (format_.paletted) {
        if (paletteTail_.empty()) PreparePalette(palette);
        for (std::uint8_t& index : bytes) index = firstOfColour_[index];
        bytes.insert(bytes.end(), paletteTail_.begin(), paletteTail_.end());
    } else {
        bytes = RenderIndices(bytes, scaling_.Width(), scaling_.Height(), palette).rgb;
    }
    return Send(bytes);
}

bool VideoWriter::WriteTextMode(std::span<const std::uint8_t, kTextModeDots> dots, const Palette& palette) {
    if (!ok_) return false;
    std::vector<std::uint8_t> bytes = ScaleTextMode(dots, scaling_.Width(), scaling_.Height());
    if (format_.paletted) {
        if (paletteTail_.empty()) PreparePalette(palette);
        for (std::uint8_t& index : bytes) index = firstOfColour_[kTextColourIndex + index];
        bytes.insert(bytes.end(), paletteTail_.begin(), paletteTail_.end());
    } else {
        bytes = RenderTextColours(bytes, scaling_.Width(), scaling_.Height()).rgb;
    }
    return Send(bytes);
}

bool VideoWriter::Send(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (ok_ && sent < bytes.size()) {
        const ssize_t n = send(input_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        ok_ = n > 0;
        if (ok_) sent += static_cast<std::size_t>(n);
    }
    ReadMessages();
    return ok_;
}

bool VideoWriter::Commit(std::string& error) {
    const int status = Finish();
    if (!ok_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string last = messageText_;
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
        if (const auto nl = last.rfind('\n'); nl != std::string::npos) last.erase(0, nl + 1);
        error = "ffmpeg failed to write " + path_ +
                (last.empty() ? (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                                    : std::string(" (killed by a signal)"))
                              : ": " + last);
        return false;
    }
    if (format_.retime != nullptr && !Retime(error)) return false;
    if (std::rename(partial_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_;
        return false;
    }
    committed_ = true;
    return true;
}

bool VideoWriter::Retime(std::string& error) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(partial_.c_str(), "r+b");
    bool ok = file != nullptr;
    if (ok) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        ok = std::ferror(file) == 0;
    }
    if (ok && !format_.retime(bytes)) {
        if (file != nullptr) std::fclose(file);
        error = "cannot set the frame delays in " + path_ + ": ffmpeg's file is not laid out as expected";
        return false;
    }
    ok = ok && std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path_;
    return ok;
}

// pal8 frames carry their palette: 256 entries of 32-bit ARGB in the
// machine's byte order; the intro's palette, then the sixteen text colours
// for the end screen in the text mode, then black. ffmpeg's GIF encoder
// loses pixels of a colour that two entries share (the palette has such
// pairs), so every index is sent as the first entry of its colour.
void VideoWriter::PreparePalette(const Palette& palette) {
    RgbImage colours = RenderIndices(std::span<const std::uint8_t>(kPaletteIndices), 256, 1, palette);
    const RgbImage text = RenderTextColours(std::span<const std::uint8_t>(kPaletteIndices).first(16), 16, 1);
    std::copy(text.rgb.begin(), text.rgb.end(), colours.rgb.begin() + kTextColourIndex * 3);
    for (std::size_t i = 0; i < 256; ++i) {
        std::size_t j = 0;
        while (!std::equal(&colours.rgb[j * 3], &colours.rgb[j * 3 + 3], &colours.rgb[i * 3])) ++j;
        firstOfColour_[i] = static_cast<std::uint8_t>(j);
        const std::uint32_t argb = 0xFF000000u | (colours.rgb[i * 3] << 16) | (colours.rgb[i * 3 + 1] << 8) |
                                   colours.rgb[i * 3 + 2];
        const auto* b = reinterpret_cast<const std::uint8_t*>(&argb);
        paletteTail_.insert(paletteTail_.end(), b, b + 4);
    }
}

void VideoWriter::ReadMessages() {
    char buffer[4096];
    for (ssize_t n; (n = read(messages_, buffer, sizeof buffer)) > 0;) {
        messageText_.append(buffer, static_cast<std::size_t>(n));
        if (messageText_.size() > 8192) messageText_.erase(0, messageText_.size() - 8192);
    }
}

// Closes the input and reaps ffmpeg; returns its wait status.
int VideoWriter::Finish() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    int status = 0;
    if (pid_ > 0) {
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (messages_ >= 0) {
        fcntl(messages_, F_SETFL, fcntl(messages_, F_GETFL) & ~O_NONBLOCK);
        ReadMessages();
        close(messages_);
        messages_ = -1;
    }
    return status;
}

}  // namespace intro
