#pragma once

#include "im/message.h"

#include <QList>
#include <QSet>

// What a room missed while it was away, when it joins again with rows still
// shown (a second login after being forced offline, say). The newest history
// pages are read back until they reach the newest row the room had; only the
// messages after it are shown, oldest first, below the existing rows. Live
// messages arriving meanwhile wait, so that the conversation stays in order;
// among them may be the IM library's own catch-up of the same absence,
// which delivers the missed messages from the oldest on.
//
// Pure bookkeeping: the room asks for the pages and shows what this returns.
class RejoinGap {
public:
    // Pages read back at most; older messages of a longer absence stay in
    // the archive, reachable by scrolling.
    static constexpr int kMaxPages = 10;

    // Starts collecting after the message with archive sequence `lastSeq`.
    void begin(quint64 lastSeq);
    // The gap is read again from the newest page, after the same message
    // (the connection was lost meanwhile, and with it what was on the
    // way): the pages read go, the live messages held and the take-backs
    // heard stay.
    void readAgain();
    bool active() const { return active_; }
    // The archive sequence the gap reads back to: the newest row's.
    quint64 lastSeq() const { return lastSeq_; }
    // The gap ended before its pages reached the newest row the room had
    // or the archive's oldest message (its page limit, its time, a refused
    // page): only the newest part of the absence was read. Its time ran out
    // with no page read and live messages held: what lies between them and
    // the rows is unknown, so only the newest held message is shown.
    bool cutShort() const;
    // The gap's time ran out: no further page is asked for.
    void timeRanOut() { timedOut_ = true; }

    // One page of the `asked` messages, newest first. True when another,
    // older page is needed: `anchor` is then the page's oldest message.
    bool takePage(const QList<im_sdk::Message>& page, int asked, im_sdk::Message& anchor);
    // A live message while the gap is open is kept for finish().
    void holdLive(const im_sdk::Message& msg);
    // A take-back announced while the gap is open: its message may not be
    // shown yet (still in a page or held), so finish() marks it.
    void holdRevoke(quint64 uniqueId);
    // Ends the gap: the missed messages and the held live ones in archive
    // order, each unique id once; those taken back meanwhile carry the
    // taken-back status, as the archive's pages do. Cut short, it leaves
    // out what is older than the oldest message read (or than the newest
    // held, when no page was): that is history, which must not come below
    // the newer messages.
    QList<im_sdk::Message> finish();

private:
    bool active_ = false;
    // The pages reached the newest row the room had, or the archive's
    // oldest message: nothing between them and the rows is missing.
    bool readThrough_ = false;
    bool timedOut_ = false;
    quint64 lastSeq_ = 0;
    int pages_ = 0;
    QList<im_sdk::Message> missed_; // newest first, as the pages come
    QList<im_sdk::Message> live_;
    QSet<quint64> revoked_;

    // Cut short, the oldest archive sequence shown.
    quint64 oldestShown() const;
};
