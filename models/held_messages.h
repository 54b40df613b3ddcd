#pragma once

#include "models/chat_message.h"
#include "models/message_index.h"

#include <deque>
#include <functional>
#include <optional>

// Live messages that came while the reader was scrolled up, oldest first,
// waiting outside the view until the reader returns to the bottom. Only the
// newest ones up to a bound are kept. They have an index of their own, so
// that what arrives for a waiting message (its card, its send confirmation,
// its take-back) finds it as cheaply as a row of the view and is there when
// it is shown.
//
// Held messages are named by keys as the index names them: a key stays
// fixed while messages leave at the front.
class HeldMessages {
public:
    int size() const { return static_cast<int>(messages_.size()); }
    bool empty() const { return messages_.empty(); }
    const std::deque<ChatMessage>& messages() const { return messages_; }

    // Appends `message`. With more than `bound` held the oldest leaves and
    // is returned.
    std::optional<ChatMessage> push(ChatMessage message, int bound);
    // Some held messages left at the bound: the rest do not continue the
    // rows of the view.
    bool lostSome() const { return lostSome_; }
    // Every held message, oldest first; nothing is held afterwards.
    std::deque<ChatMessage> takeAll();

    std::optional<qint64> firstById(quint64 id) const { return index_.firstById(id); }
    // Place of the oldest held message with this unique id, 0 the oldest.
    std::optional<int> positionById(quint64 id) const;
    QVector<qint64> keysById(quint64 id) const { return index_.keysById(id); }
    QVector<qint64> keysQuoting(const QString& replyId) const { return index_.keysQuoting(replyId); }
    std::optional<qint64> lastBySendTime(qint64 sendTime) const { return index_.lastBySendTime(sendTime); }

    const ChatMessage& at(qint64 key) const;
    // Applies `change` to the message under `key`, keeping the index right.
    void edit(qint64 key, const std::function<void(ChatMessage&)>& change);
    void remove(qint64 key);
    // Takes out the held messages `pick` chooses, oldest first; the rest
    // stay held in their order.
    std::deque<ChatMessage> takeIf(const std::function<bool(const ChatMessage&)>& pick);
    // Applies `change` to every held message; it must leave what the index
    // reads (ids, quotes, "time" values) alone.
    void forEach(const std::function<void(ChatMessage&)>& change);

private:
    size_t positionOf(qint64 key) const { return static_cast<size_t>(key - frontKey_); }
    void rebuildIndex();

    std::deque<ChatMessage> messages_;
    MessageIndex index_;
    // Key of the oldest held message.
    qint64 frontKey_ = 0;
    bool lostSome_ = false;
};
