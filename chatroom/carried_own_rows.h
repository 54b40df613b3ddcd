#pragma once

#include "im/message.h"
#include "models/chat_message.h"

#include <QList>
#include <deque>

// The user's own rows taken out of the view when a rejoin gap closes. When
// the rows from before it give way, an own row sent while the gap was read
// may be newer than all of its pages, and a send the service has not
// answered yet is in no page at all: cleared with the rest, neither could
// be paged back. When the rows stay, those sent while the gap was read sit
// below them, above the older messages the gap brings. Either way they go
// back among the gap's messages by their archive place: an answered row by
// its sequence, an unanswered one by the copy a page brought of it (that
// copy then answers the row), and the others after every message of the
// gap, as an unanswered send shows below what came before its answer.
//
// Pure bookkeeping: the pager shows the rows this hands back.
class CarriedOwnRows {
public:
    // `rows` in their order in the view; `missed` the gap's messages in
    // archive order, as the gap hands them out.
    CarriedOwnRows(std::deque<ChatMessage> rows, const QList<im_sdk::Message>& missed);

    // The rows whose place comes before `msg`'s, or is its own (the row is
    // shown and the gap's copy of it is not): to be shown before it.
    std::deque<ChatMessage> takeUpTo(const im_sdk::Message& msg);
    // The rest: those placed after every message of the gap, then those
    // no page placed, in their order.
    std::deque<ChatMessage> takeRest();

private:
    struct Placed {
        quint64 seq;
        ChatMessage row;
    };
    std::deque<Placed> placed_; // by archive sequence
    std::deque<ChatMessage> unplaced_;
};
