#pragma once

#include "im/group_member_info.h"
#include "im/message.h"
#include "im/message_locator.h"

#include <QList>
#include <QObject>
#include <QString>

namespace im_sdk {

class Group;
struct GroupInfo;

// Receiver of every IM event. Each operation has an empty default so that a
// receiver overrides only what it cares about.
class MessageHander {
public:
    // Values of onError's `type`: which operation failed.
    enum ErrorType { LoginError = 1, ProfileError = 2, JoinError = 3, MemberListError = 4, RevokeError = 5 };

    virtual ~MessageHander() = default;

    virtual void onError(int type, int code, const QString& desc);
    virtual void onNetworkStatus(int status, int code, const QString& desc);
    virtual void onKickedOffline();
    virtual void onNewMessage(const Message& msg);
    virtual void onJoinGroup(Group* group, int code, const QString& desc);
    virtual void onGroupInfo(const GroupInfo& info);
    // One page of the member list of `groupId` (the group it was asked for:
    // the last page may be empty).
    virtual void onMemberList(const QString& groupId, const QList<GroupMemberInfo>& list, int nextSeq);
    virtual void onSelfMemberInfo(const GroupMemberInfo& info);
    virtual void onHistory(const QList<Message>& list);
    // A history page of `groupId` came back empty: nothing older is left.
    // (An empty list names no group, so it comes here instead of onHistory.)
    virtual void onHistoryEnd(const QString& groupId);
    // A history page of `groupId` could not be read (a server error, a
    // time-out, the connection lost): no page follows for that request.
    virtual void onHistoryFailed(const QString& groupId, int code, const QString& desc);
    virtual void onRevoke(const MessageLocator& locator);
    virtual void onMessagesBySeq(const QList<Message>& list);
};

} // namespace im_sdk

Q_DECLARE_INTERFACE(im_sdk::MessageHander, "im_sdk::MessageHander")
