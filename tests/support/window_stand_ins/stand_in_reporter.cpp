/*
 * Turns each analytics call into one text line through record(), which appends it and emits
 * callsChanged so QML bindings on calls refresh. Only the right-menu click also goes to the call
 * log, by name with its arguments.
 */
#include "stand_in_reporter.h"

void StandInReporter::record(const QString& call)
{
    calls_ << call;
    emit callsChanged();
}

void StandInReporter::reportChatRoomTopBtnClick(const QString& gid, const QString& name, int btn)
{
    // The two strings fill %1 and %2 together, then the int fills %3. For example, ("g1", "R", 2)
    // gives topBtn(g1,R,2).
    record(QStringLiteral("topBtn(%1,%2,%3)").arg(gid, name).arg(btn));
}

void StandInReporter::reportChatRoomShow(const QString& gid, const QString& name, int num)
{
    record(QStringLiteral("show(%1,%2,%3)").arg(gid, name).arg(num));
}

void StandInReporter::reportChatRoomBasicInfoClick(const QString& gid, const QString& name)
{
    record(QStringLiteral("basicInfoClick(%1,%2)").arg(gid, name));
}

void StandInReporter::reportChatRoomBasicInfoShow(const QString& gid, const QString& name)
{
    record(QStringLiteral("basicInfoShow(%1,%2)").arg(gid, name));
}

void StandInReporter::reportChatRoomTopNoticeClick(const QString& gid, const QString& name, int pos)
{
    record(QStringLiteral("topNoticeClick(%1,%2,%3)").arg(gid, name).arg(pos));
}

void StandInReporter::reportChatRoomTopNoticeShow(const QString& gid, const QString& name)
{
    record(QStringLiteral("topNoticeShow(%1,%2)").arg(gid, name));
}

void StandInReporter::reportChatRoomRightMenuClick(const QString& gid, const QString& name, int type,
                                                   const QString& uid)
{
    logCall(callLog_, "reportRightMenu", {gid, name, type, uid});
    // Goes to the call log before the text line, with type kept as an int rather than text.
    record(QStringLiteral("rightMenu(%1,%2,%3,%4)").arg(gid, name).arg(type).arg(uid));
}

void StandInReporter::reportChatRoomJump(const QString& gid, const QString& name, int type, const QString& cid)
{
    record(QStringLiteral("jump(%1,%2,%3,%4)").arg(gid, name).arg(type).arg(cid));
}
