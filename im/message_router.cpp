/*
 * Passes IM library callbacks on to chat rooms, keyed by group id. The private constructor makes
 * the single instance the library's handler through setHandler, and the destructor passes nullptr
 * to it. A room receives its group's events only after registerRoom has mapped that group id to
 * it. Per-group events are looked up by group or conversation id and are dropped when no room
 * matches. Error, network-status and kicked-offline events go to every registered room.
 */
#include "im/message_router.h"

#include "im/group.h"
#include "im/im_sdk.h"

namespace {

// Conversation type of group conversations. New messages and revokes with any other type reach no
// room.
const int kConvGroup = 2;

} // namespace

MessageRouter* MessageRouter::instance()
{
    // Function-local static: it is built on the first call, and its destructor runs at program
    // exit.
    static MessageRouter router;
    return &router;
}

MessageRouter::MessageRouter()
{
    im_sdk::setHandler(this);
}

MessageRouter::~MessageRouter()
{
    im_sdk::setHandler(nullptr);
}

void MessageRouter::registerRoom(const QString& groupId, im_sdk::MessageHander* room)
{
    // The router only stores the pointer. It never deletes a room, so a room must unregister
    // before it goes away.
    rooms_.insert(groupId, room);
}

int MessageRouter::unregisterRoom(const QString& groupId)
{
    return rooms_.remove(groupId);
}

im_sdk::MessageHander* MessageRouter::room(const QString& groupId) const
{
    // Yields nullptr for an unregistered id. Every per-group handler below treats that as "drop
    // the event".
    return rooms_.value(groupId, nullptr);
}

// Broadcasts walk a copy: a room's handler may close a room (and so change
// the table) while the event is still being passed round.
void MessageRouter::onError(int type, int code, const QString& desc)
{
    const auto rooms = rooms_;
    for (im_sdk::MessageHander* r : rooms) {
        if (r)
            r->onError(type, code, desc);
    }
}

void MessageRouter::onNetworkStatus(int status, int code, const QString& desc)
{
    const auto rooms = rooms_;
    for (im_sdk::MessageHander* r : rooms) {
        if (r)
            r->onNetworkStatus(status, code, desc);
    }
}

void MessageRouter::onKickedOffline()
{
    const auto rooms = rooms_;
    for (im_sdk::MessageHander* r : rooms) {
        if (r)
            r->onKickedOffline();
    }
}

void MessageRouter::onNewMessage(const im_sdk::Message& msg)
{
    // Messages with no elements, and messages outside group conversations, are not passed on.
    if (msg.elems.isEmpty() || msg.convType != kConvGroup)
        return;
    if (im_sdk::MessageHander* r = room(msg.convId))
        r->onNewMessage(msg);
}

void MessageRouter::onJoinGroup(im_sdk::Group* group, int code, const QString& desc)
{
    // A null group carries no id to route by, so the event is dropped.
    if (!group)
        return;
    if (im_sdk::MessageHander* r = room(group->groupId))
        r->onJoinGroup(group, code, desc);
}

void MessageRouter::onGroupInfo(const im_sdk::GroupInfo& info)
{
    if (im_sdk::MessageHander* r = room(info.groupId))
        r->onGroupInfo(info);
}

void MessageRouter::onMemberList(const QString& groupId, const QList<im_sdk::GroupMemberInfo>& list, int nextSeq)
{
    if (im_sdk::MessageHander* r = room(groupId))
        r->onMemberList(groupId, list, nextSeq);
}

void MessageRouter::onSelfMemberInfo(const im_sdk::GroupMemberInfo& info)
{
    if (im_sdk::MessageHander* r = room(info.groupId))
        r->onSelfMemberInfo(info);
}

void MessageRouter::onHistory(const QList<im_sdk::Message>& list)
{
    // A history batch goes to the room of its first message's conversation. An empty batch, or one
    // whose first message has no conversation id, is dropped.
    if (list.isEmpty() || list.first().convId.isEmpty())
        return;
    if (im_sdk::MessageHander* r = room(list.first().convId))
        r->onHistory(list);
}

void MessageRouter::onHistoryEnd(const QString& groupId)
{
    if (im_sdk::MessageHander* r = room(groupId))
        r->onHistoryEnd(groupId);
}

void MessageRouter::onHistoryFailed(const QString& groupId, int code, const QString& desc)
{
    if (im_sdk::MessageHander* r = room(groupId))
        r->onHistoryFailed(groupId, code, desc);
}

void MessageRouter::onRevoke(const im_sdk::MessageLocator& locator)
{
    if (locator.convType != kConvGroup)
        return;
    if (im_sdk::MessageHander* r = room(locator.convId))
        r->onRevoke(locator);
}

void MessageRouter::onMessagesBySeq(const QList<im_sdk::Message>& list)
{
    // Routed by the same first-message rule as onHistory.
    if (list.isEmpty() || list.first().convId.isEmpty())
        return;
    if (im_sdk::MessageHander* r = room(list.first().convId))
        r->onMessagesBySeq(list);
}
