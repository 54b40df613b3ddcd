#include "chat_room_login.h"

#include <QTimer>
#include <vllog2/vllog2.h>

ChatRoomLogin::ChatRoomLogin(QObject* parent)
    : QObject(parent)
{
}

void ChatRoomLogin::login(QString token)
{
    Q_UNUSED(token)
    // The user-signature request does not exist yet: report the login step as
    // failed so that waiting rooms show an error instead of waiting forever.
    VLOG_WARNING("login") << "user signature request not available";
    QTimer::singleShot(0, this, [this] {
        emit imLoginFinished(1, -1, QStringLiteral("user signature request not available"));
    });
}
