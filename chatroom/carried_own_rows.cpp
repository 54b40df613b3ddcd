#include "chatroom/carried_own_rows.h"

#include "im/packed_message.h"

#include <QHash>
#include <algorithm>
#include <limits>

CarriedOwnRows::CarriedOwnRows(std::deque<ChatMessage> rows, const QList<im_sdk::Message>& missed)
{
    // An unanswered row and the gap's copy of the same send carry the same
    // "time" value, the key the service's answer is matched by.
    QHash<qint64, quint64> seqOfSend;
    for (const im_sdk::Message& msg : missed) {
        const qint64 sendTime = im_sdk::sendTimeOf(msg);
        if (msg.isFromSelf && sendTime != 0 && msg.seq != 0)
            seqOfSend.insert(sendTime, msg.seq);
    }
    for (ChatMessage& row : rows) {
        const quint64 seq = row.msgSeq != 0 ? row.msgSeq : seqOfSend.value(row.sendTime(), 0);
        if (seq != 0)
            placed_.push_back({seq, std::move(row)});
        else
            unplaced_.push_back(std::move(row));
    }
    std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) { return a.seq < b.seq; });
}

std::deque<ChatMessage> CarriedOwnRows::takeUpTo(const im_sdk::Message& msg)
{
    // The gap puts a message without a sequence (none is expected) last.
    const quint64 place = msg.seq != 0 ? msg.seq : std::numeric_limits<quint64>::max();
    std::deque<ChatMessage> before;
    while (!placed_.empty() && placed_.front().seq <= place) {
        before.push_back(std::move(placed_.front().row));
        placed_.pop_front();
    }
    return before;
}

std::deque<ChatMessage> CarriedOwnRows::takeRest()
{
    std::deque<ChatMessage> rest;
    for (Placed& placed : placed_)
        rest.push_back(std::move(placed.row));
    placed_.clear();
    for (ChatMessage& row : unplaced_)
        rest.push_back(std::move(row));
    unplaced_.clear();
    return rest;
}
