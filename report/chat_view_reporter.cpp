/*
 * Turns chat-window events into analytics reports. Each public method picks a fixed event code and
 * optional extra fields and hands them to send. send adds the group id and name and pushes one
 * event through a ChatReportBase owned by this object. The calls need no particular order.
 */
#include "report/chat_view_reporter.h"

#include "report/chat_report_base.h"

ChatViewReporter::ChatViewReporter(QObject* parent)
    : QObject(parent)
    , report_(new ChatReportBase(this))
{
}

// Deleting through the interface also takes the object out of our children.
ChatViewReporter::~ChatViewReporter() { delete report_; }

void ChatViewReporter::send(const char* eventCode, const QString& gid, const QString& name, QVariantMap more)
{
    // more is taken by value, so these inserts change only the local copy; a caller's key of the
    // same name is overwritten by gid and name.
    more.insert(QStringLiteral("_group_id"), gid);
    more.insert(QStringLiteral("_com_name"), name);
    // Each event goes through set, addExt and report in this order, with set given an empty map
    // first; the Latin-1 event code is converted only at the last step.
    report_->set(QVariantMap());
    report_->addExt(more);
    report_->report(QString::fromLatin1(eventCode));
}

void ChatViewReporter::reportChatRoomTopBtnClick(const QString& gid, const QString& name, int btn)
{
    // btn is sent as decimal text, for example 2 becomes "2" under _bt_name.
    send("110500G03.1.1", gid, name, {{QStringLiteral("_bt_name"), QString::number(btn)}});
}

void ChatViewReporter::reportChatRoomShow(const QString& gid, const QString& name, int num)
{
    send("110500G03.3.1", gid, name, {{QStringLiteral("_com_num"), QString::number(num)}});
}

void ChatViewReporter::reportChatRoomBasicInfoClick(const QString& gid, const QString& name)
{
    // No extras beyond group id and name; more takes its default empty map.
    send("110500G04.1.1", gid, name);
}

void ChatViewReporter::reportChatRoomBasicInfoShow(const QString& gid, const QString& name)
{
    send("110500G04.3.1", gid, name);
}

void ChatViewReporter::reportChatRoomTopNoticeClick(const QString& gid, const QString& name, int pos)
{
    send("110500G05.1.1", gid, name, {{QStringLiteral("_mod_pos"), QString::number(pos)}});
}

void ChatViewReporter::reportChatRoomTopNoticeShow(const QString& gid, const QString& name)
{
    send("110500G05.3.1", gid, name);
}

void ChatViewReporter::reportChatRoomRightMenuClick(const QString& gid, const QString& name, int type,
                                                    const QString& uid)
{
    // Two extras: type as decimal text, and uid passed through unchanged, even when it is empty.
    send("110500G07.1.1", gid, name,
         {{QStringLiteral("_com_type"), QString::number(type)}, {QStringLiteral("_uid"), uid}});
}

void ChatViewReporter::reportChatRoomJump(const QString& gid, const QString& name, int type, const QString& cid)
{
    send("110500G08.1.1", gid, name,
         {{QStringLiteral("_com_type"), QString::number(type)}, {QStringLiteral("_com_id"), cid}});
}

void ChatViewReporter::reportChatRoomSendMessage(const QString& gid, const QString& name, int num)
{
    send("110500G09.1.1", gid, name, {{QStringLiteral("_com_num"), QString::number(num)}});
}
