#pragma once

#include "models/chat_message.h"
#include "models/held_messages.h"

#include <QElapsedTimer>
#include <QTimer>

#include <deque>

// How live messages reach the rows of a busy room's view. With batching on
// (the windows turn it on), those arriving within one frame (16 ms; 100 ms
// while messages keep coming) go into the rows as one insert. While the
// reader follows the bottom the rows are kept to the newest windowRows()
// (history requests page older ones back, since the oldest row left is the
// anchor). While the reader is scrolled up, live messages are held outside
// the rows (the newest windowRows() of them) and come in when the reader
// returns to the bottom.
//
// The feed owns the messages waiting for the next frame and the held ones;
// the rows stay with their store, which the feed changes only through Rows.
class LiveFeed {
public:
    // What the feed does to the rows it feeds.
    class Rows {
    public:
        virtual int count() const = 0;
        // Appends `rows` (left empty) below the last row.
        virtual void appendRows(std::deque<ChatMessage>& rows) = 0;
        // Every row leaves and `rows` (left empty) take their place.
        virtual void replaceRows(std::deque<ChatMessage>& rows) = 0;
        virtual void dropTopRows(int count) = 0;
        // `leaving` left the feed without ever becoming a row.
        virtual void letGo(const ChatMessage& leaving) = 0;

    protected:
        ~Rows() = default;
    };

    // Rows kept while the reader follows the bottom: some thirty screens to
    // scroll back through before history pages come from the archive, and
    // the bulk of what a busy room costs in memory (a few KB a row).
    static constexpr int kDefaultWindowRows = 500;

    explicit LiveFeed(Rows& rows);

    // Returns the row the message has or will have once it is in the rows
    // (rows dropped at the top later move it up); -1 when held messages were
    // lost to the bound, so that they will replace the rows.
    int appendSoon(ChatMessage message);
    // Takes waiting messages into the rows now.
    void flush();
    void setBatching(bool on);
    int windowRows() const { return windowRows_; }
    void setWindowRows(int rows);
    bool followingBottom() const { return followingBottom_; }
    // False when `following` is what the feed already had.
    bool setFollowingBottom(bool following);
    // Held messages come in below the rows; false when they replaced them
    // instead (some were lost to the bound, so they do not continue them).
    bool releaseHeld();
    // Drops rows at the top beyond the window while the reader follows.
    void keepWindow();

    // Whether a message waiting for the next frame has this unique id.
    bool waiting(quint64 uniqueId) const;
    // Messages waiting for the next frame.
    int waitingCount() const { return static_cast<int>(pending_.size()); }
    const HeldMessages& held() const { return held_; }
    HeldMessages& held() { return held_; }

private:
    Rows& rows_;
    std::deque<ChatMessage> pending_;
    HeldMessages held_;
    bool followingBottom_ = true;
    bool batching_ = false;
    int windowRows_ = kDefaultWindowRows;
    QTimer frameTick_;
    QElapsedTimer lastFlush_;
};
