#pragma once

#include "im/message.h"
#include "chatroom/rejoin_gap.h"
#include "models/chat_message.h"

#include <QList>
#include <QObject>
#include <deque>

class LinkPreviewer;
class MessageConverter;
class MessageModel;
class QTimer;

namespace im_sdk {
class Group;
}

// The room's history: older pages asked for by the view and put at the top
// of the rows, and the rejoin gap read back after a second join. While the
// gap is open every page is the gap's, live messages and take-backs wait in
// it, and the view's request is made once it closes; the closed gap's
// messages go back to the room (missedMessage) to be shown as live ones.
// A gap cut short (longer than its page limit, or ended early by its time
// or a refused page) shows only its newest part: the rows from before it
// give way, so that scrolling up pages back through the rest, and a
// message older than that part (the IM library's own catch-up of the
// absence) is left to history instead of being shown below it. A gap whose
// time ran out before any page came gives way to the newest live message
// held. The user's own rows newer than what is shown, or not answered yet,
// stay, among the gap's messages in archive order (CarriedOwnRows); so do
// those sent while a gap read through was read, which would otherwise sit
// above the older messages it brings.
//
// Completions come from the room's IM events; nothing is emitted inside
// request(). The room hands over its current group handle (or none).
class HistoryPager : public QObject {
    Q_OBJECT
public:
    HistoryPager(MessageModel* messages, MessageConverter* converter, LinkPreviewer* linkPreviewer,
                 QObject* parent = nullptr);

    void setGroup(im_sdk::Group* group) { group_ = group; }

    // The group was joined: the newest page is read, and with rows shown
    // already (a second join) it opens the gap after the newest of them.
    void readAfterJoin();
    // The handle a gap page was asked of is gone: that page never comes.
    void forgetPageOnItsWay();
    // The IM service is connected again: a gap page lost with the last
    // connection is asked for again.
    void connectionBack();
    // The view asks for the page older than its top row.
    void request();
    // A live message, not the user's own, is held while the gap is open.
    bool holdDuringGap(const im_sdk::Message& msg);
    // A take-back announced while the gap is open is remembered for it.
    void noteRevoke(quint64 uniqueId);
    // A live message older than the newest part of a long gap shown:
    // history, paged back by scrolling up; the user's own too (from
    // another device, say), unless it answers a copy sent here.
    bool leftToHistory(const im_sdk::Message& msg) const;

    void takePage(const QList<im_sdk::Message>& list);
    void takeEnd();
    void takeFailure(int code);

signals:
    // Rows a page added; 0 only when nothing older is left.
    void pageShown(int count);
    // A request brought no page; see ChatRoom::historyRequestFailed.
    void requestFailed(int code);
    // A message of the closed gap, oldest first: its status says whether it
    // was taken back meanwhile.
    void missedMessage(const im_sdk::Message& msg);

private:
    void takeGapPage(const QList<im_sdk::Message>& list);
    void showPage(const QList<im_sdk::Message>& list);
    void lookUpReplies(const QList<im_sdk::Message>& list);
    void gapTimedOut();
    void closeGap();
    // The gap's messages, oldest first, with the user's own rows taken out
    // of the view among them (CarriedOwnRows).
    void showGap(const QList<im_sdk::Message>& missed, std::deque<ChatMessage> ownRows);
    // Rows taken out of the view go back in at the bottom, labelled anew.
    void showAgain(std::deque<ChatMessage> rows);
    bool askGapPage();

    MessageModel* messages_;
    MessageConverter* converter_;
    LinkPreviewer* linkPreviewer_;
    im_sdk::Group* group_ = nullptr;
    QTimer* gapTimer_;
    RejoinGap gap_;
    // The view asked for an older page while the gap was read back: it is
    // asked for once the gap is closed.
    bool askedDuringGap_ = false;
    // A page of the gap is on its way; the gap's time ran out meanwhile, so
    // that page is its last.
    bool gapPageOut_ = false;
    bool gapTimedOut_ = false;
    // The next gap page: after this message (none: the newest page). A page
    // lost with the connection waits for the next one: closing the gap
    // early would show its newest messages above older ones still to come.
    im_sdk::Message gapAnchor_;
    bool gapPageLost_ = false;
    // The oldest message read of the last gap cut short; 0 when none was.
    quint64 historyBelowSeq_ = 0;
};
