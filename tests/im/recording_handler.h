#pragma once

#include "im/group.h"
#include "im/message_hander.h"

#include <QList>
#include <QStringList>
#include <functional>

// A handler that writes every event it receives as one line of text, so a
// test can compare what arrived, and in which order, with one list.
class RecordingHandler : public im_sdk::MessageHander {
public:
    explicit RecordingHandler(QString name = QString(), QStringList* journal = nullptr);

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

    QStringList events;
    QList<im_sdk::Message> messages;          // onNewMessage, onHistory and onMessagesBySeq, in order
    QList<im_sdk::GroupInfo> groupInfos;
    QList<im_sdk::GroupMemberInfo> members;   // onMemberList and onSelfMemberInfo
    QList<im_sdk::MessageLocator> locators;
    im_sdk::Group* joinedGroup = nullptr;
    // Runs after each event was recorded; lets a test act from inside a callback.
    std::function<void(const QString& event)> after;

private:
    void add(const QString& event);

    QString name_;
    QStringList* journal_;
};
