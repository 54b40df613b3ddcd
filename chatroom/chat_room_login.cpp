#include "chatroom/chat_room_login.h"

#include "im/im_sdk.h"
#include "http/user_sig_request.h"

#include <velmoclient/velmo_short_token.h>

namespace {
// The IM wrapper keeps one login listener for the whole process.
bool loginListenerRegistered = false;
ChatRoomLogin* registeredLogin = nullptr;
} // namespace

ChatRoomLogin::ChatRoomLogin(QObject* parent)
    : QObject(parent)
    , userSigRequest(new UserSigRequest(this))
{
    connect(userSigRequest, &UserSigRequest::finished, this, &ChatRoomLogin::onUserSigFinished);
    connect(this, &ChatRoomLogin::imLoginFinished, this, [this] {
        renewing = false;
        underWay = false;
    });
}

ChatRoomLogin::~ChatRoomLogin()
{
    // A login completing after this object is gone must not reach it.
    if (registeredLogin == this) {
        im_sdk::setLoginCallback(nullptr, nullptr);
        registeredLogin = nullptr;
        loginListenerRegistered = false;
    }
}

void ChatRoomLogin::login(QString token)
{
    // A second group opened before the first one's signature came back: a
    // second login would be refused by the IM library while the first runs.
    if (underWay)
        return;
    underWay = true;
    // An empty token is sent too: the service's refusal reaches the rooms.
    userSigRequest->request(token);
}

void ChatRoomLogin::renew()
{
    if (renewing)
        return;
    renewing = true;
    // The parent keeps the short token fresh; the signature is bought anew.
    login(VelmoShortToken::instance()->getToken());
}

void ChatRoomLogin::onUserSigFinished(int errorType, int code, QString message)
{
    if (errorType != 0) {
        emit imLoginFinished(1, code, message);
        return;
    }
    if (!loginListenerRegistered) {
        im_sdk::setLoginCallback(&ChatRoomLogin::onImLogin, this);
        loginListenerRegistered = true;
        registeredLogin = this;
    }
    // A login the library refuses at once (an empty id or signature, say)
    // never completes: it is reported as a failed login all the same, so the
    // rooms show their error page instead of staying blank.
    const int refused = im_sdk::login(userSigRequest->userId, userSigRequest->sig);
    if (refused != 0)
        emit imLoginFinished(2, refused, QStringLiteral("im sdk error"));
}

void ChatRoomLogin::onImLogin(int code, void* context)
{
    emit static_cast<ChatRoomLogin*>(context)->imLoginFinished(2, code, QStringLiteral("im sdk error"));
}
