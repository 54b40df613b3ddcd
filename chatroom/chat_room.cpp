#include "chat_room.h"

#include <vllog2/vllog2.h>

ChatRoom::ChatRoom(const QString& groupId, QObject* parent)
    : QObject(parent)
    , groupId_(groupId)
{
}

ChatRoom::~ChatRoom() = default;

void ChatRoom::start()
{
    VLOG_INFO("room") << "start group " << groupId_;
    started_ = true;
}

void ChatRoom::leave()
{
    VLOG_INFO("room") << "leave group " << groupId_;
    started_ = false;
}

void ChatRoom::onImLoginFinished(int type, int code, QString msg)
{
    Q_UNUSED(type)
    if (code == 0) {
        start();
        return;
    }
    emit showErrorMsg(msg + QStringLiteral(", code: %1").arg(code));
}
