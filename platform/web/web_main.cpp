// The intro in a web page. The browser calls back once per display refresh;
// each callback runs the frames that are due at 70 a second, so the loop of
// RunIntro is played out one callback at a time instead of blocking. After
// the end the page stays in the text mode, whose cursor goes on blinking at
// the text mode's 70 refreshes a second.
//
// The page's address may carry ?seed=N (0 to 2^64-1, decimal or 0x
// hexadecimal), handed to main as "--seed N" (the last, if given more than
// once; see page_script.js): one seed gives the same frames as intro-record
// --seed N.

#include <emscripten/html5.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/intro.h"
#include "records/seed_text.h"
#include "platform/web/page_options.h"
#include "platform/web/frame_clock.h"
#include "platform/web/web_platform.h"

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

int WebMain(int argc, char** argv) {
    auto page = std::make_unique<WebPage>();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = ParsePageOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "intro: %s\n", error->c_str());
        return kExitBadOptions;
    }
    const PageOptions& options = std::get<PageOptions>(parsed);
    switch (StartUp(page->intro, page->platform, options.seed)) {
        case StartUpResult::Ready: break;
        case StartUpResult::NoDisplay:
            std::fprintf(stderr, "intro: this browser gives the page no 2D canvas to draw on\n");
            return kExitFailed;
        case StartUpResult::NoFrameBuffer:
            std::fprintf(stderr, "intro: no memory for the frame\n");
            return kExitNoFrameBuffer;
    }
    // The page now belongs to the callbacks, for as long as the page is open.
    emscripten_request_animation_frame_loop(OnAnimationFrame, page.release());
    return kExitOk;
}

}  // namespace
}  // namespace intro

int main(int argc, char** argv) { return intro::WebMain(argc, argv); }
