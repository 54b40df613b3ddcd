#pragma once

#include "im/message_hander.h"

#include <QMap>
#include <QObject>
#include <QString>

// The one handler of the IM wrapper: passes each IM event to the chat room of
// the group it concerns, and login-wide events to every room.
class MessageRouter : public QObject, public im_sdk::MessageHander {
    Q_OBJECT
    Q_INTERFACES(im_sdk::MessageHander)

public:
    static MessageRouter* instance();

    ~MessageRouter() override;

    // A room registered before under the same id is replaced.
    void registerRoom(const QString& groupId, im_sdk::MessageHander* room);
    // Returns the number of entries removed (0 or 1).
    int unregisterRoom(const QString& groupId);

    void onError(int type, int code, const QString& desc) override;
    void onNetworkStatus(int status, int code, const QString& desc) override;
    void onKickedOffline() override;
    void onNewMessage(const im_sdk::Message& msg) override;
    void onJoinGroup(im_sdk::Group* group, int code, const QString& desc) override;
    void onGroupInfo(const im_sdk::GroupInfo& info) override;
    void onMemberList(const QString& groupId, const QList<im_sdk::GroupMemberInfo>& list, int nextSeq) override;
    void onSelfMemberInfo(const im_sdk::GroupMemberInfo& info) override;
    void onHistory(const QList<im_sdk::Message>& list) override;
    void onHistoryEnd(const QString& groupId) override;
    void onHistoryFailed(const QString& groupId, int code, const QString& desc) override;
    void onRevoke(const im_sdk::MessageLocator& locator) override;
    void onMessagesBySeq(const QList<im_sdk::Message>& list) override;

private:
    MessageRouter();

    im_sdk::MessageHander* room(const QString& groupId) const;

    QMap<QString, im_sdk::MessageHander*> rooms_;
};
