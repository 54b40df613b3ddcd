/*
 * Keeps the held messages in a deque next to an index addressed by keys. A message's key is
 * frontKey_ plus its position, so evicting from the front only advances frontKey_ and every other
 * key stays valid. A removal from the middle shifts the positions, so it rebuilds the whole index
 * from frontKey_. edit() takes the index entries out before a change and puts them back after it.
 * forEach() skips that step, so its callers must leave indexed fields alone.
 */
#include "models/held_messages.h"

std::optional<ChatMessage> HeldMessages::push(ChatMessage message, int bound)
{
    // Indexed under the key the message gets once appended. For example, frontKey_ 10 with 3
    // messages held gives key 13.
    index_.add(message, frontKey_ + size());
    messages_.push_back(std::move(message));
    // Once the bound is exceeded, each push evicts one message. With bound 500, the 501st push
    // returns the oldest and raises frontKey_ by one.
    if (size() <= bound)
        return std::nullopt;
    ChatMessage oldest = std::move(messages_.front());
    messages_.pop_front();
    index_.remove(oldest, frontKey_);
    ++frontKey_;
    lostSome_ = true;
    return oldest;
}

std::deque<ChatMessage> HeldMessages::takeAll()
{
    std::deque<ChatMessage> all;
    all.swap(messages_);
    // Keys restart at 0 once nothing is held.
    index_ = MessageIndex();
    frontKey_ = 0;
    lostSome_ = false;
    return all;
}

std::optional<int> HeldMessages::positionById(quint64 id) const
{
    const std::optional<qint64> key = index_.firstById(id);
    if (!key)
        return std::nullopt;
    return static_cast<int>(positionOf(*key));
}

const ChatMessage& HeldMessages::at(qint64 key) const
{
    return messages_[positionOf(key)];
}

void HeldMessages::edit(qint64 key, const std::function<void(ChatMessage&)>& change)
{
    ChatMessage& message = messages_[positionOf(key)];
    // Removed under the old fields and re-added under the new ones, so changing an id, a quote or
    // a "time" value moves the message's index entries.
    index_.remove(message, key);
    change(message);
    index_.add(message, key);
}

void HeldMessages::remove(qint64 key)
{
    messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(positionOf(key)));
    // Only an own message the service refused leaves from the middle, which
    // is rare; the keys behind it are simply handed out again.
    rebuildIndex();
}

std::deque<ChatMessage> HeldMessages::takeIf(const std::function<bool(const ChatMessage&)>& pick)
{
    std::deque<ChatMessage> taken;
    std::deque<ChatMessage> kept;
    // Moves each message into one of two deques. Swapping `kept` in discards the moved-from
    // shells.
    for (ChatMessage& message : messages_)
        (pick(message) ? taken : kept).push_back(std::move(message));
    messages_.swap(kept);
    if (!taken.empty())
        rebuildIndex();
    return taken;
}

void HeldMessages::forEach(const std::function<void(ChatMessage&)>& change)
{
    for (ChatMessage& message : messages_)
        change(message);
}

void HeldMessages::rebuildIndex()
{
    index_ = MessageIndex();
    for (size_t i = 0; i < messages_.size(); ++i)
        index_.add(messages_[i], frontKey_ + static_cast<qint64>(i));
}
