#include "platform/headless/video_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "display/text_mode.h"
#include "platform/host/output_files.h"

namespace intro {
namespace {

// Frames made ready ahead of ffmpeg: as many as fit in 64 MiB, from two
// (one sent while the next is made) to four.
std::size_t QueuedFrames(std::size_t frameBytes) {
    return std::clamp<std::size_t>((std::size_t{64} << 20) / std::max<std::size_t>(frameBytes, 1), 2, 4);
}

// How long a wait for the sending thread sleeps before it looks at the
// stop signals again: a signal wakes no condition variable.
constexpr std::chrono::milliseconds kStopPoll{10};

// Where the text colours lie in a paletted video's palette: past the
// intro's own entries, which no graphics frame goes beyond.
constexpr std::size_t kTextColourIndex = kPaletteEntries;

const char* InputPixelFormat(VideoInput input) {
    switch (input) {
        case VideoInput::Rgb: break;
        case VideoInput::Yuv420: return "yuv420p";
        case VideoInput::Paletted: return "pal8";
    }
    return "rgb24";
}

// Starts ffmpeg with `input` as its standard input, `messages` as its
// standard error and /dev/null as its standard output; its process id, or -1
// with the errno value in failure. ffmpeg is killed when this process dies,
// however it dies (SIGKILL, which no handler sees, too), so that it never
// goes on writing for a run that has ended; posix_spawn cannot ask for that.
// It gets SIGPIPE back at its default, which this process ignores, and
// nothing blocked; signals ignored when this started (under nohup, say) stay
// ignored in it too.
pid_t SpawnFfmpeg(char* const argv[], int input, int messages, int& failure) {
    int report[2];  // a failed exec's errno, from the child
    if (pipe2(report, O_CLOEXEC) != 0) {
        failure = errno;
        return -1;
    }
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = nowhere < 0 ? -1 : fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // this process died before that took hold
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int wanted[3][2] = {{input, STDIN_FILENO}, {nowhere, STDOUT_FILENO}, {messages, STDERR_FILENO}};
        for (const auto& [from, to] : wanted) {
            // A descriptor already in its place only needs to outlive the exec.
            if (from == to ? fcntl(from, F_SETFD, 0) != 0 : dup2(from, to) != to) _exit(127);
        }
        execvp("ffmpeg", argv);
        const int reason = errno;
        (void)!write(report[1], &reason, sizeof reason);
        _exit(127);
    }
    failure = pid < 0 ? errno : 0;
    if (nowhere >= 0) close(nowhere);
    close(report[1]);
    if (pid > 0) {
        int reason = 0;
        ssize_t n;
        while ((n = read(report[0], &reason, sizeof reason)) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof reason)) {
            // The exec failed: the child has ended; it is reaped here.
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            failure = reason;
            close(report[0]);
            return -1;
        }
    }
    close(report[0]);
    return pid;
}

}  // namespace

VideoWriter::VideoWriter(std::string path, const VideoFormat& format, FrameScaling scaling,
                         const std::atomic<int>& stop)
    : file_(std::move(path), &stop),
      format_(format),
      scaling_(scaling),
      stop_(stop),
      textColours_(ToYuvColours(RenderTextColours(std::span(kEveryIndex).first(16), 16, 1).rgb)) {
    const RgbImage text = RenderTextColours(kEveryIndex, 256, 1);
    std::copy(text.rgb.begin(), text.rgb.end(), textRgb_.begin());
}

VideoWriter::~VideoWriter() {
    // A run that failed or was stopped does not wait for the encoder.
    if (pid_ > 0) kill(pid_, SIGKILL);
    std::string ignored;
    Reap(ignored);
}

bool VideoWriter::Start(std::string& error) {
    if (file_.InPlace()) {
        // The finished video is renamed into place and some formats are
        // patched after ffmpeg has written them: that needs a file.
        error = "cannot write video to " + file_.Path() + ": not a regular file";
        return false;
    }
    // The temporary file is made here, so that the name is taken and a folder
    // that cannot be written fails before the first frame; ffmpeg writes it.
    if (!file_.Open(error) || !file_.Finish(error)) return false;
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
    // Room for a whole frame in the socket (as far as the system allows), so
    // that ffmpeg reads one without waiting for this process between parts.
    const std::size_t frameBytes = static_cast<std::size_t>(scaling_.Width()) * static_cast<std::size_t>(scaling_.Height()) *
                                   (format_.input == VideoInput::Rgb ? 3 : 1);
    const int room = static_cast<int>(std::min<std::size_t>(frameBytes + (1 << 16), 64 << 20));
    setsockopt(input[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    const std::string size = std::to_string(scaling_.Width()) + "x" + std::to_string(scaling_.Height());
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "rawvideo",
                                     "-pix_fmt", InputPixelFormat(format_.input), "-video_size", size,
                                     "-framerate", "70", "-i", "pipe:0"};
    args.insert(args.end(), format_.encoder.begin(), format_.encoder.end());
    // As a file whatever the folder's name: ffmpeg reads "pipe:1/x" or
    // "tcp:..." as a protocol.
    args.insert(args.end(), {"-f", std::string(format_.muxer), "-y", "file:" + file_.WorkingPath()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int failure = 0;
    pid_ = SpawnFfmpeg(argv.data(), input[0], messages[1], failure);
    close(input[0]);
    close(messages[1]);
    input_ = input[1];
    messages_ = messages[0];
    if (pid_ < 0) {
        error = std::string("cannot run ffmpeg to write video (") + std::strerror(failure) +
                "); it is in Debian's ffmpeg package";
        return false;
    }
    fcntl(messages_, F_SETFL, fcntl(messages_, F_GETFL) | O_NONBLOCK);

    buffers_.resize(QueuedFrames(frameBytes));
    uses_.assign(buffers_.size(), 0);
    // The thread takes no signal: each comes to the thread that makes the
    // frames, whose waits a signal ends.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    try {
        sending_ = true;
        sender_ = std::thread(&VideoWriter::SendQueued, this);
    } catch (const std::system_error& e) {
        sending_ = false;
        error = std::string("cannot start a thread to feed ffmpeg: ") + e.what();
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return sending_;
}

bool VideoWriter::Write(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& palette) {
    return Queue(Source::Graphics, frame, palette);
}

bool VideoWriter::WriteTextMode(std::span<const std::uint8_t, kTextModeDots> dots, const Palette& palette) {
    return Queue(Source::Text, dots, palette);
}

bool VideoWriter::Queue(Source source, std::span<const std::uint8_t> pixels, const Palette& palette) {
    const bool again = lastSource_ == source && lastPalette_ == palette &&
                       std::equal(pixels.begin(), pixels.end(), lastPixels_.begin(), lastPixels_.end());
    std::unique_lock lock(mutex_);
    std::size_t buffer = last_;
    if (!again) {
        for (;;) {
            if (!taking_ || stop_.load() != 0) return false;
            const auto unused = std::find(uses_.begin(), uses_.end(), 0);
            if (unused != uses_.end()) {
                buffer = static_cast<std::size_t>(unused - uses_.begin());
                break;
            }
            changed_.wait_for(lock, kStopPoll);
        }
        // No queued frame uses the buffer, and the thread reads no other.
        lock.unlock();
        lastSource_.reset();  // until the buffer holds the frame
        Convert(source, pixels, palette, buffers_[buffer]);
        lastSource_ = source;
        lastPixels_.assign(pixels.begin(), pixels.end());
        lastPalette_ = palette;
        lock.lock();
    }
    if (!taking_ || stop_.load() != 0) return false;
    ++uses_[buffer];
    queue_.push_back(buffer);
    last_ = buffer;
    changed_.notify_all();
    return true;
}

void VideoWriter::Convert(Source source, std::span<const std::uint8_t> pixels, const Palette& palette,
                          std::vector<std::uint8_t>& bytes) {
    const bool graphics = source == Source::Graphics;
    const int sourceWidth = graphics ? kFrameWidth : kTextModeWidth;
    const int sourceHeight = graphics ? kFrameHeight : kTextModeHeight;
    const int width = scaling_.Width();
    const int height = scaling_.Height();
    const auto pictureBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (graphics && tablePalette_ != palette) {
        tablePalette_ = palette;
        const RgbImage colours = RenderIndices(kEveryIndex, 256, 1, palette);
        std::copy(colours.rgb.begin(), colours.rgb.end(), frameRgb_.begin());
        frameColours_ = ToYuvColours(colours.rgb);
    }
    switch (format_.input) {
        case VideoInput::Rgb:
            bytes.resize(pictureBytes * 3);
            ScaleToRgb(pixels, sourceWidth, sourceHeight, width, height, graphics ? frameRgb_ : textRgb_, bytes.data());
            return;
        case VideoInput::Yuv420:
            ToYuv420(pixels, sourceWidth, sourceHeight, width, height, graphics ? frameColours_ : textColours_, bytes);
            return;
        case VideoInput::Paletted:
            if (paletteTail_.empty()) PreparePalette(palette);
            bytes.resize(pictureBytes + paletteTail_.size());
            ScaleIndices(pixels, sourceWidth, sourceHeight, width, height, graphics ? firstOfColour_ : textIndices_,
                         bytes.data());
            std::copy(paletteTail_.begin(), paletteTail_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pictureBytes));
            return;
    }
}

void VideoWriter::SendQueued() {
    std::unique_lock lock(mutex_);
    while (taking_ && !(ending_ && queue_.empty())) {
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const std::size_t buffer = queue_.front();
        lock.unlock();
        const bool sent = Send(buffers_[buffer]);
        lock.lock();
        queue_.pop_front();
        --uses_[buffer];
        taking_ = sent;
        changed_.notify_all();
    }
    sending_ = false;
    changed_.notify_all();
}

bool VideoWriter::Send(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(input_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    ReadMessages();
    return true;
}

void VideoWriter::EndSending() {
    if (!sender_.joinable()) return;
    {
        std::unique_lock lock(mutex_);
        ending_ = true;
        changed_.notify_all();
        bool killed = false;
        while (sending_) {
            // A stop signal does not wait for ffmpeg to take the rest.
            if (!killed && stop_.load() != 0 && pid_ > 0) killed = kill(pid_, SIGKILL) == 0;
            changed_.wait_for(lock, kStopPoll);
        }
    }
    sender_.join();
}

bool VideoWriter::Finish(std::string& error) {
    if (!Reap(error)) return false;
    if (format_.retime == nullptr) return true;
    const int fd = open(file_.WorkingPath().c_str(), O_RDWR | O_CLOEXEC);
    const RetimeResult retimed = fd >= 0 ? format_.retime(fd) : RetimeResult::IoFailed;
    int cause = errno;
    const bool synced = retimed == RetimeResult::Done && fsync(fd) == 0;
    if (retimed == RetimeResult::Done && !synced) cause = errno;
    if (fd >= 0) close(fd);
    if (retimed == RetimeResult::NotLaidOut) {
        error = "cannot set the frame delays in " + file_.Path() + ": ffmpeg's file is not laid out as expected";
        return false;
    }
    if (!synced) {
        error = CannotWrite(file_.Path(), cause);
        return false;
    }
    return true;
}

bool VideoWriter::Commit(std::string& error) { return file_.Commit(error); }

void VideoWriter::Revoke() { file_.Revoke(); }

// pal8 frames carry their palette: 256 entries of 32-bit ARGB in the
// machine's byte order; the intro's palette, then the sixteen text colours
// for the end screen in the text mode, then black. ffmpeg's GIF encoder
// loses pixels of a colour that two entries share (the palette has such
// pairs), so every index is sent as the first entry of its colour.
void VideoWriter::PreparePalette(const Palette& palette) {
    RgbImage colours = RenderIndices(kEveryIndex, 256, 1, palette);
    const RgbImage text = RenderTextColours(std::span(kEveryIndex).first(16), 16, 1);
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
    for (std::size_t i = 0; i < 256; ++i) textIndices_[i] = firstOfColour_[kTextColourIndex + (i & 0x0F)];
}

void VideoWriter::ReadMessages() {
    char buffer[4096];
    for (ssize_t n; (n = read(messages_, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR && stop_.load() != 0) {
            // A stop signal while waiting for ffmpeg's last words: ffmpeg is
            // not waited for.
            if (pid_ > 0) kill(pid_, SIGKILL);
            return;
        }
        if (n < 0 && errno != EINTR) return;  // nothing more for now (or the pipe failed)
        if (n < 0) continue;
        messageText_.append(buffer, static_cast<std::size_t>(n));
        if (messageText_.size() > 8192) messageText_.erase(0, messageText_.size() - 8192);
    }
}

bool VideoWriter::Reap(std::string& error) {
    EndSending();
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (messages_ >= 0) {
        // Until ffmpeg ends and its standard error closes with it, so that
        // it never waits on a full pipe while this waits for it.
        fcntl(messages_, F_SETFL, fcntl(messages_, F_GETFL) & ~O_NONBLOCK);
        if (stop_.load() != 0 && pid_ > 0) kill(pid_, SIGKILL);
        ReadMessages();
        close(messages_);
        messages_ = -1;
    }
    if (pid_ <= 0) return true;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) break;
        if (stop_.load() != 0) kill(pid_, SIGKILL);
    }
    pid_ = -1;
    // ffmpeg prints only errors here; some (a trailer that could not be
    // written for want of space) still end it with status 0.
    if (taking_ && WIFEXITED(status) && WEXITSTATUS(status) == 0 && messageText_.empty()) return true;
    std::string last = messageText_;
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    if (const auto nl = last.rfind('\n'); nl != std::string::npos) last.erase(0, nl + 1);
    error = "ffmpeg failed to write " + file_.Path();
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        error += " (killed by " + (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(WTERMSIG(status))) + ")";
    } else if (!last.empty()) {
        // ffmpeg names the file it was given; the user knows it by its own name.
        for (const std::string& given : {"file:" + file_.WorkingPath(), file_.WorkingPath()}) {
            for (std::size_t at; (at = last.find(given)) != std::string::npos;) last.replace(at, given.size(), file_.Path());
        }
        error += ": " + last;
    } else if (WEXITSTATUS(status) != 0) {
        error += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    } else {
        error += " (it stopped taking frames)";
    }
    return false;
}

}  // namespace intro
