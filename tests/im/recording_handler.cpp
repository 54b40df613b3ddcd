/*
 * Turns each callback into one line of text through add. The line goes into events, is copied with
 * the handler's name in front into a journal that several handlers may share, and is then passed
 * to the after hook. Callbacks that carry data first store it in the matching public list. So by
 * the time the line is recorded and the hook runs, a test can already read the message, info,
 * member or locator behind it. The lists only grow; nothing here clears them.
 */
#include "recording_handler.h"

// The journal is borrowed, not owned; with a null journal the lines stay only in events.
RecordingHandler::RecordingHandler(QString name, QStringList* journal)
    : name_(std::move(name))
    , journal_(journal)
{
}

void RecordingHandler::add(const QString& event)
{
    events.append(event);
    if (journal_)
        journal_->append(name_ + ": " + event);
    // The hook runs last, so it sees events already holding this line and may even delete objects
    // the callback was about.
    if (after)
        after(event);
}

void RecordingHandler::onError(int type, int code, const QString& desc)
{
    add(QStringLiteral("error %1 %2 %3").arg(type).arg(code).arg(desc));
}

void RecordingHandler::onNetworkStatus(int status, int code, const QString& desc)
{
    add(QStringLiteral("network %1 %2 %3").arg(status).arg(code).arg(desc));
}

void RecordingHandler::onKickedOffline()
{
    add(QStringLiteral("kicked"));
}

void RecordingHandler::onNewMessage(const im_sdk::Message& msg)
{
    messages.append(msg);
    add(QStringLiteral("message %1 %2").arg(msg.convId).arg(msg.sendCode));
}

void RecordingHandler::onJoinGroup(im_sdk::Group* group, int code, const QString& desc)
{
    joinedGroup = group;
    add(QStringLiteral("join %1 %2 %3").arg(group ? group->groupId : QStringLiteral("<null>")).arg(code).arg(desc));
}

void RecordingHandler::onGroupInfo(const im_sdk::GroupInfo& info)
{
    groupInfos.append(info);
    add(QStringLiteral("groupInfo %1").arg(info.groupId));
}

void RecordingHandler::onMemberList(const QString& groupId, const QList<im_sdk::GroupMemberInfo>& list, int nextSeq)
{
    members += list;
    add(QStringLiteral("members %1 %2 %3").arg(groupId).arg(list.size()).arg(nextSeq));
}

void RecordingHandler::onSelfMemberInfo(const im_sdk::GroupMemberInfo& info)
{
    members.append(info);
    add(QStringLiteral("selfMember %1").arg(info.identifier));
}

void RecordingHandler::onHistory(const QList<im_sdk::Message>& list)
{
    messages += list;
    add(QStringLiteral("history %1").arg(list.size()));
}

void RecordingHandler::onHistoryEnd(const QString& groupId)
{
    add(QStringLiteral("history end %1").arg(groupId));
}

void RecordingHandler::onHistoryFailed(const QString& groupId, int code, const QString& desc)
{
    add(QStringLiteral("history failed %1 %2 %3").arg(groupId).arg(code).arg(desc));
}

void RecordingHandler::onRevoke(const im_sdk::MessageLocator& locator)
{
    locators.append(locator);
    add(QStringLiteral("revoke %1 %2").arg(locator.convId).arg(locator.uniqueId));
}

void RecordingHandler::onMessagesBySeq(const QList<im_sdk::Message>& list)
{
    messages += list;
    add(QStringLiteral("bySeq %1").arg(list.size()));
}
