#pragma once

#include "im/group_member_info.h"
#include "im/message.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace im_sdk {

// Details of one group, read from a group-info result entry.
struct GroupInfo {
    QString groupId;
    QString groupName;
    QString notification;
    QString introduction;
    QString faceUrl;
    int nextMsgSeq = 0;
    int lastMsgTime = 0;
    int memberNum = 0;
    int maxMemberNum = 0;
    int onlineMemberNum = 0;
    bool isShutupAll = false;
    QString ownerIdentifier;
};

// Reads the group-detail keys (spelled as the library spells them).
void parseGroupInfo(const QJsonObject& obj, GroupInfo& out);

// The handle of one joined group. Results of its requests arrive through the
// handler (im_sdk::handler()). The handle may be deleted while requests are
// under way: their completions are then dropped, never delivered to a
// deleted handle.
class Group {
public:
    // Starts the join and returns the new handle, which the caller owns,
    // whatever the library answered.
    static Group* join(const QString& groupId);

    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    int getGroupInfo();
    int getMemberList(qint64 nextSeq);
    int getSelfMemberInfo();
    // lastMsg: the raw form of the oldest message shown, null for the newest page.
    int getHistory(const QVariantMap* lastMsg, int count);
    int getMessagesBySeq(quint64 seq, int count);
    int send(const Message& msg);
    int revoke(const QVariantMap& rawMsg);
    int quit();
    // Quits and deletes the handle at once; pending completions are dropped.
    void quitAndDelete();

    // Handle that the token given to the library stands for; null once deleted.
    static Group* fromToken(const void* token);

    QString groupId;
    GroupMemberInfo selfMemberInfo;

private:
    explicit Group(const QString& id);
    const void* token() const;

    quint64 token_ = 0;
};

// Sends a message to any conversation; the completion reaches the handler as
// onNewMessage with the message's sendCode set.
int sendToConversation(const QString& convId, int convType, const Message& msg);

} // namespace im_sdk
