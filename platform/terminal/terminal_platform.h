// The intro inside a terminal: the frame in the best picture mode the
// terminal answers for, sent only as fast as the terminal shows it; Escape
// read from what the terminal sends. Over one Connection and nothing else
// of the process: the terminal's settings, the signals and the descriptors
// are the caller's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/intro.h"
#include "driver/platform.h"
#include "endscreen/terminal_text.h"
#include "platform/host/frame_pacer.h"
#include "platform/terminal/connection.h"
#include "platform/terminal/detection.h"
#include "platform/terminal/picture_mode.h"
#include "platform/terminal/picture_modes.h"
#include "platform/terminal/picture_pacing.h"
#include "platform/terminal/terminal_input.h"

namespace intro {

struct TerminalSettings {
    std::optional<PictureMode> mode;    // forced; unset: chosen from the answers
    bool door = false;                  // a caller's connection
    TerminalEnvironment environment;
    // The end screen the intro hands over at its end, sent when asked for:
    // locally in localColours under what was on the screen; to a caller in
    // 24-bit colour where the picture was, else the sixteen colours, on a
    // cleared screen from the top; in the picture's characters; every cell
    // of its rows painted, whatever the terminal's own background.
    bool sendEndScreen = true;
    TerminalColours localColours = TerminalColours::Basic16;
    // Locally: no shell of the user's is on the screen to come back under
    // the end screen (no job control started the intro: a login's forced
    // command, a terminal window's own command), so the lines on it are
    // scrolled up into the terminal's scrollback and the end screen starts
    // at the top, as a caller's does.
    bool screenOwned = false;
    // The terminal's size as its driver knows it, asked once a frame so that
    // a resized terminal is fitted again; null or all 0: a telnet caller's
    // window size (NAWS), or else what the terminal answers.
    std::function<TerminalSize()> driverSize;
    // Job control, between frames, locally (null in a door): whether the
    // process is asked to suspend, and what suspends it until it is
    // continued, returning whether it was (also after a stop it could not
    // see), so that the picture is drawn again.
    std::function<bool()> suspendRequested;
    std::function<bool()> followJobControl;
    // Not stepped: a caller whose connection takes none of the output
    // waiting for it for this long is hung up on (HungUp, IdleCutOff),
    // looked at after each frame's write, pauses of the process left out
    // (OutputStalled); zero: never.
    std::chrono::steady_clock::duration idleCutoff{};
    // Not stepped: once this long has passed since the platform was made,
    // the way out, as if Escape were pressed (a board's time left for its
    // user); unset: no bound.
    std::optional<std::chrono::steady_clock::duration> timeLeft;
    // Stepped from outside, as a server steps many on one clock:
    // WaitForRefresh neither waits nor reads, the caller's bytes come in
    // through TakeInput, and the detection runs from StartDetecting until
    // StartUp, which takes its answers.
    bool stepped = false;
    // Where a frame is written before it is queued, kept by whoever steps
    // many platforms one after another (a server's event loop), so that each
    // does not hold its largest frame for nothing; null: the platform's own.
    std::string* frameScratch = nullptr;
};

class TerminalPlatform final : public Platform {
public:
    // A lone ESC is the Escape key once this long has passed with no byte
    // after it, and no answer to the intro's own queries is due: then it
    // waits for that answer (which begins with ESC, making it Escape
    // pressed before the answer), at most until the answer is given up on.
    static constexpr auto kLoneEscapeWait = std::chrono::milliseconds(50);

    // stopSignal: set from outside (a signal handler) to the signal that
    // ends the run; SIGHUP ends it at once, with nothing more written than
    // LeavePictureAfterHangUp's attempt.
    TerminalPlatform(Connection& connection, TerminalSettings settings, const std::atomic<int>& stopSignal);

    PictureMode Mode() const { return row_->mode; }
    const PictureModeRow& ModeRow() const { return *row_; }
    // The characters the picture and the end screen are written in.
    TerminalCharacters Characters() const { return characters_; }
    const TerminalAnswers& Answers() const { return answers_; }
    const PicturePacing& Pacing() const { return pacing_; }
    // The signal, or SIGINT for Ctrl+C, that ended the run; 0 if none.
    int StopSignal() const;
    // The caller hung up (or the connection failed, or the caller was cut
    // off as idle): nothing more is to be written.
    bool HungUp() const;
    // The caller took no output for settings.idleCutoff and was hung up on.
    bool IdleCutOff() const { return idle_; }
    // After a hang-up, one try within `limit` to leave the picture (main
    // screen, cursor, line wrapping), in case the terminal is still there
    // (a SIGHUP sent by hand); what is queued is dropped as DropQueued does.
    void LeavePictureAfterHangUp(std::chrono::steady_clock::duration limit);
    // Before the terminal is given back: the answers to the last frames'
    // cursor reports may still be on their way (over SSH, say) and would
    // reach whatever reads the terminal next. A terminal answers its
    // attributes request after everything asked before it, so one is sent
    // and the input read until its answer comes, or `limit` passes. Only
    // where the terminal answered one at the start: a terminal that never
    // answers costs nothing.
    void AwaitOutstandingAnswers(std::chrono::steady_clock::duration limit);

    // A stepped platform's input and detection.
    void TakeInput(std::string_view bytes);
    // A lone ESC waiting long enough, with no answer due, is the Escape key.
    void SettleLoneEscape(std::chrono::steady_clock::time_point now);
    // The keys read so far (TerminalInput::keys), answers never among them.
    std::uint64_t KeysRead() const { return input_.keys; }
    void StartDetecting();
    bool DetectingDone(std::chrono::steady_clock::time_point now) const;
    // The way out, as if the caller had pressed Escape.
    void PressEscape();
    // The environment the mode is chosen for, once learnt (before StartUp).
    void UseEnvironment(const TerminalEnvironment& environment) { settings_.environment = environment; }
    // The most the picture may hold (PictureBytes), as a server's memory
    // budget leaves it: a picture that would hold more is shown in a
    // cheaper mode (an image or 24-bit colour in 256 colours, or a board's
    // terminal in code page 437), then, if it must, over fewer cells.
    void LimitPictureBytes(std::size_t most) { mostPictureBytes_ = most; }
    // What the picture holds now; 0 before it begins.
    std::size_t PictureCost() const { return graphics_ ? PictureBytes(row_->mode, picture_.fit) : 0; }
    // Where the picture is, in cells.
    const CellArea& PictureArea() const { return picture_.fit.area; }

    void TakeKeyboard() override;
    void ReleaseKeyboard() override;
    bool NextScanCode(std::uint8_t& code) override;
    bool EnterGraphicsMode() override;
    void LoadPalette(const Palette& palette) override;
    void WaitForRefresh() override;
    void CopyToDisplay(std::span<const std::uint8_t, kFrameBytes> frame) override;
    void EnterTextMode() override;
    void ShowTextScreen(const TextScreen& screen) override;
    void StartedUp(const Intro& intro) override;
    bool FrameFinished(const Intro& intro) override;

private:
    // Reads and writes until `until`, taking keys and answers as they come.
    void Exchange(std::chrono::steady_clock::time_point until);
    void DropQueuedOnStop();
    void TakeEvent(const TerminalEvent& event);
    // Whether an answer to the detection's queries or to a frame's cursor
    // report is still to come.
    bool AnswerDue(std::chrono::steady_clock::time_point now) const;
    void Detect();
    void Fit(const TerminalSize& reported);
    TerminalSize ReportedSize() const;
    // Marks where this frame differs from the last one: what the core drew
    // on it and what it cleared of the last drawing (DrawnAreas), or all of
    // it when the intro's drawing is not known.
    void NoteChanges(std::span<const std::uint8_t, kFrameBytes> frame);
    void SendFrame(std::span<const std::uint8_t, kFrameBytes> frame);
    void FollowJobControl();
    // After a frame's write: the idle cutoff and the time left.
    void WatchTheStay(std::chrono::steady_clock::time_point now);
    // Sends what is queued, for at most `limit`.
    void Flush(std::chrono::steady_clock::duration limit);
    // Queues the way back from the picture: the mode's leaving sequence,
    // the main screen, the cursor and line wrapping.
    void LeavePicture();

    Connection& connection_;
    TerminalSettings settings_;
    const std::atomic<int>& stopSignal_;
    int interrupt_ = 0;  // SIGINT once Ctrl+C was read
    bool droppedOnStop_ = false;
    TerminalInput input_;
    std::chrono::steady_clock::time_point escapeRead_{};  // when the waiting lone ESC came
    std::string read_;
    std::vector<TerminalEvent> events_;
    std::optional<Detection> detection_;  // while detecting
    TerminalAnswers answers_;
    const PictureModeRow* row_ = &PictureModeRowOf(PictureMode::Colours16);  // until the mode is chosen
    TerminalCharacters characters_ = TerminalCharacters::Utf8;
    bool pictureScreen_ = false;  // the picture's screen taken, for the detection's queries
    TerminalSize size_;
    bool keyboardTaken_ = false;
    bool escapeBeforeKeyboard_ = false;
    std::deque<std::uint8_t> keys_;
    bool graphics_ = false;
    bool refit_ = false;
    bool clearQueued_ = false;  // a fit's clear not yet gone out
    PictureState picture_;
    std::string out_;  // without a frameScratch
    const Intro* intro_ = nullptr;  // from StartedUp until the text mode
    DrawnAreas lastDrawn_;          // the last frame's, as CopyToDisplay saw it
    std::size_t mostPictureBytes_ = SIZE_MAX;
    FramePacer pacer_;
    PicturePacing pacing_;
    std::chrono::steady_clock::time_point started_;
    OutputWatch outputWatch_;
    bool idle_ = false;
    bool timeUp_ = false;
};

}  // namespace intro
