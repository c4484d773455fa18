#include "platform/terminal/terminal_platform.h"

#include <algorithm>
#include <csignal>
#include <string>

namespace intro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr TerminalSize kDefaultSize{80, 24, 0, 0};
constexpr TerminalSize kBbsSize{80, 25, 0, 0};
// On a link of a set rate a half-block frame is at most what the link
// carries in this time, so that it arrives before the picture has moved on,
// and a stop waits for no more than this.
constexpr double kLinkFrameSeconds = 0.2;

// While the picture plays: the alternate screen, no cursor, no line
// wrapping (a cell written in the last column must not scroll the screen),
// the screen cleared to black.
constexpr std::string_view kEnterPicture = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr std::string_view kClearPicture = "\x1b[0;40m\x1b[2J\x1b[0m";
// Everything the picture set, undone; the main screen back as it was.
constexpr std::string_view kLeavePicture = "\x1b[0m\x1b[?7h\x1b[2J\x1b[H\x1b[?25h\x1b[?1049l";
// The main screen cleared and the cursor home, for a caller's end screen.
constexpr std::string_view kClearCallersScreen = "\x1b[0m\x1b[2J\x1b[H";
// Asks where the cursor is; the answer says everything before it is shown.
constexpr std::string_view kProbe = "\x1b[6n";
// Asks for the terminal's attributes (DA1), answered after what came before.
constexpr std::string_view kAttributesRequest = "\x1b[c";

bool IsAttributesAnswer(const TerminalEvent& e) {
    return e.kind == TerminalEvent::Kind::Control && e.final == 'c' && (e.marker == '?' || e.marker == '=');
}

bool Known(const TerminalSize& s) { return s.columns > 0 && s.rows > 0; }

bool SameSize(const TerminalSize& a, const TerminalSize& b) {
    return a.columns == b.columns && a.rows == b.rows && a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight;
}

}  // namespace

TerminalPlatform::TerminalPlatform(Connection& connection, TerminalSettings settings, const std::atomic<int>& stopSignal)
    : connection_(connection),
      settings_(std::move(settings)),
      stopSignal_(stopSignal),
      started_(Clock::now()),
      outputWatch_(WatchOutput(connection, started_)) {}

int TerminalPlatform::StopSignal() const {
    if (interrupt_ != 0) return interrupt_;  // typed before any signal came
    const int signal = stopSignal_.load();
    if (signal != 0) return signal;
    return HungUp() ? SIGHUP : 0;
}

bool TerminalPlatform::HungUp() const {
    return stopSignal_.load() == SIGHUP || connection_.outputFailed || (settings_.door && connection_.inputClosed) ||
           idle_;
}

void TerminalPlatform::TakeKeyboard() {
    keyboardTaken_ = true;
    if (escapeBeforeKeyboard_) PressEscape();
    escapeBeforeKeyboard_ = false;
}

void TerminalPlatform::ReleaseKeyboard() {
    keyboardTaken_ = false;
    keys_.clear();
}

bool TerminalPlatform::NextScanCode(std::uint8_t& code) {
    if (keys_.empty()) return false;
    code = keys_.front();
    keys_.pop_front();
    return true;
}

void TerminalPlatform::Exchange(Clock::time_point until) {
    do {
        read_.clear();
        intro::Exchange(connection_, until, read_);
        TakeInput(read_);
        DropQueuedOnStop();
    } while (Clock::now() < until && !HungUp() && stopSignal_.load() == 0);
}

// Asked to stop, the intro leaves the picture next: the frames still queued
// would only hold that up (for minutes on a slow link).
void TerminalPlatform::DropQueuedOnStop() {
    if (droppedOnStop_ || StopSignal() == 0) return;
    droppedOnStop_ = true;
    DropQueued(connection_);
    // A sixel frame may have been cut short, or dropped before any of it went out.
    ResetSixel(picture_.sixel, picture_.sixel.cellHeight);
}

void TerminalPlatform::TakeInput(std::string_view bytes) {
    events_.clear();
    ReadTerminalInput(input_, bytes, events_);
    const auto now = Clock::now();
    // The read ended in an ESC: the wait for what follows it starts now.
    if (!bytes.empty() && LoneEscapeWaiting(input_)) escapeRead_ = now;
    if (detection_ && !bytes.empty()) {
        // Part of an answer, or one whole: more may follow (keys typed meanwhile do not count).
        const bool answering = input_.state != TerminalInput::State::Ground ||
                               std::any_of(events_.begin(), events_.end(), [](const TerminalEvent& e) {
                                   return e.kind != TerminalEvent::Kind::Escape && e.kind != TerminalEvent::Kind::Interrupt;
                               });
        if (answering) AnswersArriving(*detection_, now);
    }
    for (const TerminalEvent& e : events_) TakeEvent(e);
}

bool TerminalPlatform::AnswerDue(Clock::time_point now) const {
    if (detection_) return !DetectionDone(*detection_, now);
    return pacing_.probing && pacing_.unanswered > 0 && now - pacing_.sentAt[0] <= PicturePacing::kGiveUpAfter;
}

void TerminalPlatform::SettleLoneEscape(Clock::time_point now) {
    if (!LoneEscapeWaiting(input_) || now - escapeRead_ < kLoneEscapeWait || AnswerDue(now)) return;
    events_.clear();
    TakeLoneEscape(input_, events_);
    for (const TerminalEvent& e : events_) TakeEvent(e);
}

void TerminalPlatform::PressEscape() {
    if (!keyboardTaken_) {
        // Pressed before the intro runs (a caller still being detected):
        // the intro's first key.
        escapeBeforeKeyboard_ = true;
        return;
    }
    keys_.push_back(0x01);  // Escape's press and release, as the PC keyboard sends them
    keys_.push_back(0x81);
}

void TerminalPlatform::TakeEvent(const TerminalEvent& e) {
    using Kind = TerminalEvent::Kind;
    if (e.kind == Kind::Escape) {
        PressEscape();
    } else if (e.kind == Kind::Interrupt) {
        if (interrupt_ == 0 && stopSignal_.load() == 0) interrupt_ = SIGINT;
    } else if (detection_) {
        TakeAnswer(*detection_, e);
    } else if (e.kind == Kind::Control && e.final == 'R' && e.marker == 0) {
        FrameAnswered(pacing_, Clock::now());
    }
}

void TerminalPlatform::StartDetecting() {
    // On the picture's screen, whose clear erases whatever the queries drew.
    Send(connection_, kEnterPicture);
    pictureScreen_ = true;
    // The queries go in groups, each ended by an attributes request, which
    // leaves nothing of the group's set (a saved cursor, a colour) behind.
    intro::SendFrame(connection_, DetectionQueries(), {"", kAttributesRequest, ""});
    // On a link of a set rate what waits to go takes its time (4 s of
    // queries at 300 bit/s): no answer can come before.
    Clock::duration sending{};
    if (connection_.options.bitsPerSecond > 0) {
        const double bytes = static_cast<double>(connection_.queued.size() - connection_.sent);
        sending = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(bytes * 8.0 / static_cast<double>(connection_.options.bitsPerSecond)));
    }
    detection_ = StartDetection(Clock::now(), sending);
}

bool TerminalPlatform::DetectingDone(Clock::time_point now) const {
    return !detection_ || DetectionDone(*detection_, now);
}

void TerminalPlatform::Detect() {
    StartDetecting();
    while (!DetectionDone(*detection_, Clock::now()) && StopSignal() == 0) {
        read_.clear();
        intro::Exchange(connection_, detection_->deadline, read_);
        TakeInput(read_);
    }
    DropQueuedOnStop();
}

// The size as the terminal's driver, or else a telnet caller's client, last
// reported it; nothing known: all 0.
TerminalSize TerminalPlatform::ReportedSize() const {
    if (settings_.driverSize) return settings_.driverSize();
    const TelnetFilter& t = connection_.telnet;
    if (connection_.options.telnet && t.sizes > 0) return {t.columns, t.rows, 0, 0};
    return {};
}

bool TerminalPlatform::EnterGraphicsMode() {
    // A door's telnet client is asked for its window size; a service has
    // negotiated it with the other options already.
    if (connection_.options.telnet && !connection_.telnet.negotiating) SendCommand(connection_, kAskWindowSize);
    if (!settings_.stepped) Detect();
    if (detection_) answers_ = detection_->answers;
    detection_.reset();
    // A terminal that does not answer cursor requests is paced by the link alone.
    pacing_.probing = answers_.answered;
    TerminalSize size = ReportedSize();
    if (!Known(size)) size = answers_.size;
    if (size.pixelWidth == 0 || size.pixelHeight == 0) {
        size.pixelWidth = answers_.size.pixelWidth;
        size.pixelHeight = answers_.size.pixelHeight;
    }
    size = SizeWithCellPixels(size, answers_);
    // The size in pixels that sixel needs may be known to the terminal's
    // driver alone: xterm, for one, refuses to report it by default.
    TerminalAnswers known = answers_;
    known.size = size;
    row_ = &PictureModeRowOf(settings_.mode.value_or(ChooseMode(known, settings_.environment)));
    characters_ = ChooseCharacters(row_->characters, answers_, settings_.door);
    if (!Known(size)) size = settings_.door ? kBbsSize : kDefaultSize;
    const PictureMode mode = row_->mode;
    if ((mode == PictureMode::Sixel || mode == PictureMode::Kitty || mode == PictureMode::TrueColour) &&
        PictureBytes(mode, row_->fit(UsableSize(size))) > mostPictureBytes_) {
        row_ = &PictureModeRowOf(settings_.environment.door || answers_.cterm ? PictureMode::Cp437 : PictureMode::Colours256);
        characters_ = ChooseCharacters(row_->characters, answers_, settings_.door);
    }
    if ((size.pixelWidth == 0 || size.pixelHeight == 0) && answers_.cterm && row_->mode == PictureMode::Sixel) {
        size.pixelWidth = size.columns * 8;  // its cells are the text mode's
        size.pixelHeight = size.rows * 16;
    }
    if (!pictureScreen_) Send(connection_, kEnterPicture);
    pictureScreen_ = true;
    graphics_ = true;
    Fit(size);
    return true;
}

void TerminalPlatform::Fit(const TerminalSize& reported) {
    size_ = reported;
    refit_ = false;
    const TerminalSize usable = UsableSize(reported);
    const PictureFit whole = row_->fit(usable);
    picture_.fit = whole;
    // Over the limit: the picture fitted to a smaller screen, centred where
    // the whole one would be.
    TerminalSize smaller = usable;
    while (PictureBytes(row_->mode, picture_.fit) > mostPictureBytes_ && smaller.columns > 8 && smaller.rows > 4) {
        smaller = {smaller.columns * 3 / 4, smaller.rows * 3 / 4, smaller.pixelWidth * 3 / 4, smaller.pixelHeight * 3 / 4};
        picture_.fit = row_->fit(smaller);
        picture_.fit.area.left = whole.area.left + (whole.area.columns - picture_.fit.area.columns) / 2;
        picture_.fit.area.top = whole.area.top + (whole.area.rows - picture_.fit.area.rows) / 2;
    }
    ResetHalfBlocks(picture_.halfBlocks, row_->mode, characters_, picture_.fit.area);
    // The terminal's own cells, whatever size the picture was fitted to:
    // sixel images of the rows that changed go where those rows are.
    ResetSixel(picture_.sixel, CertainCellHeight(usable, answers_.cellHeight));
    picture_.halfBlocks.byteLimit =
        static_cast<std::size_t>(static_cast<double>(connection_.options.bitsPerSecond) / 8.0 * kLinkFrameSeconds);
    Send(connection_, row_->leave);
    Send(connection_, kClearPicture);
    clearQueued_ = true;
}

void TerminalPlatform::LoadPalette(const Palette& palette) {
    picture_.palette = palette;
    picture_.rgb = PaletteRgb(palette);
    MarkWholeFrameChanged(picture_.halfBlocks);
    ResetSixel(picture_.sixel, picture_.sixel.cellHeight);
}

void TerminalPlatform::Flush(Clock::duration limit) {
    const auto until = Clock::now() + limit;
    std::string ignored;
    while (!Drained(connection_) && !connection_.outputFailed && Clock::now() < until) {
        ignored.clear();
        intro::Exchange(connection_, until, ignored);
    }
}

// A suspended intro gives the screen back first; once continued, it takes
// the alternate screen again and draws the whole picture anew, since the
// shell may have written over it meanwhile.
void TerminalPlatform::FollowJobControl() {
    if (!graphics_ || !settings_.followJobControl) return;
    if (settings_.suspendRequested && settings_.suspendRequested()) {
        Send(connection_, row_->leave);
        Send(connection_, kLeavePicture);
        Flush(std::chrono::seconds(1));
    }
    if (settings_.followJobControl()) {
        Send(connection_, kEnterPicture);
        pacing_.unanswered = 0;
        refit_ = true;
    }
}

void TerminalPlatform::WatchTheStay(Clock::time_point now) {
    const auto cutoff = settings_.idleCutoff;
    if (OutputStalled(outputWatch_, connection_, now, cutoff) && cutoff > Clock::duration::zero()) idle_ = true;
    if (settings_.timeLeft && !timeUp_ && now - started_ >= *settings_.timeLeft) {
        timeUp_ = true;
        PressEscape();
    }
}

void TerminalPlatform::WaitForRefresh() {
    if (!settings_.stepped) {
        FollowJobControl();
        Exchange(NextRefresh(pacer_, Clock::now()));
        WatchTheStay(Clock::now());
    }
    SettleLoneEscape(Clock::now());
    if (graphics_) {
        TerminalSize now = SizeWithCellPixels(ReportedSize(), answers_);
        now.pixelWidth = now.pixelWidth > 0 ? now.pixelWidth : size_.pixelWidth;
        now.pixelHeight = now.pixelHeight > 0 ? now.pixelHeight : size_.pixelHeight;
        if (Known(now) && !SameSize(now, size_)) {
            size_ = now;
            refit_ = true;
        }
    }
}

void TerminalPlatform::NoteChanges(std::span<const std::uint8_t, kFrameBytes> frame) {
    HalfBlockScreen& screen = picture_.halfBlocks;
    const DrawnAreas* drawn = intro_ != nullptr && intro_->drawn.pixels == frame.data() ? &intro_->drawn : nullptr;
    // The core put the background back on the last drawing's areas alone
    // when the last frame was drawn in this one; the rest stayed as it was.
    if (drawn == nullptr || lastDrawn_.pixels != frame.data()) {
        MarkWholeFrameChanged(screen);
    } else {
        for (const FrameArea& area : {lastDrawn_.line, lastDrawn_.melt, lastDrawn_.logo, drawn->line, drawn->melt, drawn->logo})
            MarkFrameChanged(screen, area);
    }
    lastDrawn_ = drawn != nullptr ? *drawn : DrawnAreas{};
}

void TerminalPlatform::CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) {
    // Every frame's changes are marked, those of frames not sent too: the
    // next frame sent fits what changed since the last one sent.
    NoteChanges(frame);
    if (!graphics_ || HungUp()) return;
    ++pacing_.framesPresented;
    // Refitted again only once the last refit's clear has gone, so that a
    // terminal that is behind and resized again and again holds one clear
    // at most.
    if (Drained(connection_)) clearQueued_ = false;
    if (refit_ && !clearQueued_) Fit(size_);
    if (!Drained(connection_) || !MaySendFrame(pacing_, Clock::now())) {
        ++pacing_.framesSkipped;
        return;
    }
    SendFrame(frame);
}

void TerminalPlatform::SendFrame(std::span<const std::uint8_t, kFrameBytes> frame) {
    std::string& out = settings_.frameScratch != nullptr ? *settings_.frameScratch : out_;
    out.clear();
    row_->encode(frame, picture_, out);
    if (out.empty()) {
        ++pacing_.framesUnchanged;
        return;
    }
    if (pacing_.probing) out += kProbe;
    intro::SendFrame(connection_, out, row_->cut);
    FrameSent(pacing_, Clock::now());
}

void TerminalPlatform::EnterTextMode() {
    intro_ = nullptr;  // its frame is gone
    // Hung up, the picture stays the business of LeavePictureAfterHangUp.
    if (!graphics_ || HungUp()) return;
    // The rest of the last frame would be cleared away at once.
    DropQueued(connection_);
    LeavePicture();
}

void TerminalPlatform::LeavePicture() {
    Send(connection_, row_->leave);
    Send(connection_, kLeavePicture);
    graphics_ = false;
}

void TerminalPlatform::LeavePictureAfterHangUp(Clock::duration limit) {
    if (!graphics_ || connection_.outputFailed) return;
    DropQueued(connection_);
    LeavePicture();
    Flush(limit);
}

void TerminalPlatform::AwaitOutstandingAnswers(Clock::duration limit) {
    if (!answers_.answered || HungUp()) return;
    Send(connection_, kAttributesRequest);
    const auto until = Clock::now() + limit;
    bool answered = false;
    while (!answered && Clock::now() < until && !connection_.outputFailed && !connection_.inputClosed) {
        read_.clear();
        intro::Exchange(connection_, until, read_);
        events_.clear();
        ReadTerminalInput(input_, read_, events_);
        answered = std::any_of(events_.begin(), events_.end(), IsAttributesAnswer);
    }
}

// The rows down to the cursor's, which comes back under them. Queued in any
// case: a server still sends it to a caller that only stopped sending, and
// after a hang-up a program drops what is queued or leaves it unsent. A
// caller's screen is cleared first, as a board's is between screens: the
// picture left, the main screen comes back with the client's own lines on
// it, and on 24 rows the end screen's top would scroll off under them.
void TerminalPlatform::ShowTextScreen(const TextScreen& screen) {
    if (!settings_.sendEndScreen) return;
    const TerminalColours colours = settings_.door ? ModeRow().callerColours : settings_.localColours;
    if (settings_.door) Send(connection_, kClearCallersScreen);
    if (!settings_.door && settings_.screenOwned) {
        // From the last row, a line feed a row scrolls every line off the
        // screen into the scrollback, where nothing is lost.
        const int rows = size_.rows > 0 ? size_.rows : kDefaultSize.rows;
        std::string away = "\x1b[0m\x1b[" + std::to_string(rows) + ";1H";
        away.append(static_cast<std::size_t>(rows), '\n');
        Send(connection_, away + "\x1b[H");
    }
    Send(connection_, TerminalText(screen.page, 0, screen.cursorRow, colours, characters_, TerminalBlanks::Painted));
}

void TerminalPlatform::StartedUp(const Intro& intro) {
    intro_ = &intro;
    lastDrawn_ = {};
}

bool TerminalPlatform::FrameFinished(const Intro&) { return StopSignal() == 0; }

}  // namespace intro
