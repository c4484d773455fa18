// The intro in a web page. The browser calls back once per display refresh;
// each callback runs the frames that are due at 70 a second, so the loop of
// RunIntro is played out one callback at a time instead of blocking. After
// the end the page stays in the text mode, whose cursor goes on blinking at
// the text mode's 70 refreshes a second.
//
// The page's address may carry ?seed=N (0 to 2^64-1, decimal or 0x
// hexadecimal), whose text the page hands over (the last, if given more than
// once; see page_script.js), read as "--seed N": one seed gives the same
// frames as intro-record --seed N.

#include <emscripten/html5.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/intro.h"
#include "records/seed_text.h"
#include "platform/web/page_options.h"
#include "platform/web/frame_clock.h"
#include "platform/web/web_platform.h"

// The page's side, in page_library.js.
extern "C" {
// The seed's text from the address, in UTF-8: its length in bytes, or -1
// when the address gives none; and a copy of it with its NUL.
int intro_page_seed_bytes();
void intro_page_copy_seed(char* text, int bytesWithNul);
// One line of a failure, for the page and its console.
void intro_page_fail(const char* line);
}

namespace intro {
namespace {

struct WebPage {
    WebPlatform platform;
    Intro intro;
    FrameClock clock;
    bool ended = false;
    FrameClock textModeClock;
    std::uint64_t textModeRefreshes = 0;
};

EM_BOOL OnAnimationFrame(double nowMs, void* data) {
    auto* page = static_cast<WebPage*>(data);
    if (page->ended) {
        page->textModeRefreshes += static_cast<std::uint64_t>(FramesDue(page->textModeClock, nowMs));
        page->platform.ShowTextModeRefresh(page->textModeRefreshes);
        return EM_TRUE;
    }
    for (int due = FramesDue(page->clock, nowMs); due > 0; --due) {
        if (!StepIntro(page->intro, page->platform)) {
            ShutDown(page->intro, page->platform);
            page->ended = true;
            return EM_TRUE;
        }
    }
    return EM_TRUE;
}

void Fail(const std::string& line) { intro_page_fail(("intro: " + line).c_str()); }

int WebMain() {
    auto page = std::make_unique<WebPage>();
    std::string seedText;
    std::vector<std::string_view> args;
    if (const int seedBytes = intro_page_seed_bytes(); seedBytes >= 0) {
        seedText.resize(static_cast<std::size_t>(seedBytes));
        intro_page_copy_seed(seedText.data(), seedBytes + 1);
        args = {"--seed", seedText};
    }
    const auto parsed = ParsePageOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        Fail(*error);
        return kExitBadOptions;
    }
    const PageOptions& options = std::get<PageOptions>(parsed);
    switch (StartUp(page->intro, page->platform, options.seed)) {
        case StartUpResult::Ready: break;
        case StartUpResult::NoDisplay:
            Fail("this browser gives the page no 2D canvas to draw on");
            return kExitFailed;
        case StartUpResult::NoFrameBuffer:
            Fail("no memory for the frame");
            return kExitNoFrameBuffer;
    }
    // The page now belongs to the callbacks, for as long as the page is open.
    emscripten_request_animation_frame_loop(OnAnimationFrame, page.release());
    return kExitOk;
}

}  // namespace
}  // namespace intro

int main() { return intro::WebMain(); }
