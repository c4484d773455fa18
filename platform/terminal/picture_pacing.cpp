/*
 * Keeps the send times of up to three unanswered frames, oldest first; the caller asks
 * MaySendFrame before sending, then reports each frame sent and each answer.
 */
#include "platform/terminal/picture_pacing.h"

#include <algorithm>

namespace intro {

bool MaySendFrame(PicturePacing& p, PicturePacing::Clock::time_point now) {
    if (!p.probing || p.unanswered == 0) return true;
    if (now - p.sentAt[0] > PicturePacing::kGiveUpAfter) {
        p.probing = false;
        p.unanswered = 0;
        return true;
    }
    return p.unanswered < PicturePacing::kMostUnanswered && now - p.sentAt[0] < PicturePacing::kOldestUnanswered;
}

void FrameSent(PicturePacing& p, PicturePacing::Clock::time_point now) {
    ++p.framesSent;
    if (!p.probing || p.unanswered == PicturePacing::kMostUnanswered) return;
    p.sentAt[static_cast<std::size_t>(p.unanswered++)] = now;
}

void FrameAnswered(PicturePacing& p, PicturePacing::Clock::time_point now) {
    if (p.unanswered == 0) return;  // an answer to a request given up on
    const auto lag = now - p.sentAt[0];
    ++p.answers;
    p.totalLag += lag;
    p.worstLag = std::max(p.worstLag, lag);
    // The answered time moves behind the counted ones: with three waiting, 10, 20, 30 becomes 20,
    // 30, 10 and the count drops to 2.
    std::rotate(p.sentAt.begin(), p.sentAt.begin() + 1, p.sentAt.end());
    --p.unanswered;
}

}  // namespace intro
