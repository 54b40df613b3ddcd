#include "chatroom/chat_room_login.h"

#include "im/im_result_code.h"
#include "im/im_sdk.h"
#include "http/user_sig_request.h"

#include <velmoclient/velmo_short_token.h>
#include <vllog2/vllog2.h>

#include <QNetworkReply>
#include <QRandomGenerator>

#include <algorithm>

namespace {
// A service still busy after this many answers in a row fails the attempt.
const int kMaxBusyAnswers = 8;
// Members turned away together come back spread over this much more than
// the wait named, doubled with each answer, so they are not turned away
// together again.
const int kBusySpreadMs = 1000;
const int kMaxBusySpreadDoublings = 2;
// A failed renewal runs again after a random wait over a window: the first
// a few seconds wide, doubled with each failure up to the cap, never sooner
// than the floor. Every member whose signature expired with the same key
// renews at once; spread out, they do not fail together again.
const int kRenewFloorMs = 250;
const int kRenewFirstWindowMs = 3000;
const int kRenewCapMs = 30000;
// finished() types of the signature request (HttpRequest) and the login.
const int kSignatureRequestFailed = 1;
const int kSignatureApiRefused = 3;
const int kImLoginDone = 2;

// The service itself refused the short token: a new request carries the
// same token and meets the same refusal. Anything else (unreachable, a
// server error, a reply cut short or unreadable) may pass a moment later.
bool signatureDefinitelyRefused(int errorType, int code)
{
    if (errorType == kSignatureApiRefused)
        return code > 0; // the service's own error code, not a broken envelope
    return errorType == kSignatureRequestFailed
        && (code == QNetworkReply::AuthenticationRequiredError || code == QNetworkReply::ContentAccessDenied);
}

// The library refused the login's arguments: a fresh signature changes
// nothing. A refused signature, an unreachable or busy server may.
bool imLoginDefinitelyRefused(int code)
{
    return code == im_sdk::ResultInvalidParam || code == im_sdk::ResultNotInitialised;
}

// The IM wrapper keeps one login listener for the whole process.
bool loginListenerRegistered = false;
ChatRoomLogin* registeredLogin = nullptr;
} // namespace

ChatRoomLogin::ChatRoomLogin(QObject* parent)
    : QObject(parent)
    , userSigRequest(new UserSigRequest(this))
    , askAgainTimer(new QTimer(this))
    , renewAgainTimer(new QTimer(this))
{
    askAgainTimer->setSingleShot(true);
    connect(askAgainTimer, &QTimer::timeout, this, [this] { userSigRequest->request(token); });
    renewAgainTimer->setSingleShot(true);
    connect(renewAgainTimer, &QTimer::timeout, this, [this] {
        // The parent may have refreshed the short token meanwhile.
        token = VelmoShortToken::instance()->getToken();
        busyAnswers = 0;
        userSigRequest->request(token);
    });
    connect(userSigRequest, &UserSigRequest::finished, this, &ChatRoomLogin::onUserSigFinished);
    connect(this, &ChatRoomLogin::imLoginFinished, this, [this] {
        renewing = false;
        underWay = false;
        renewalFailures = 0;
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
    busyAnswers = 0;
    this->token = token;
    // An empty token is sent too: the service's refusal reaches the rooms.
    userSigRequest->request(token);
}

bool ChatRoomLogin::askAgainLater(int retryAfterSeconds)
{
    if (retryAfterSeconds < 0 || busyAnswers >= kMaxBusyAnswers)
        return false;
    const int spreadMs = kBusySpreadMs << std::min(busyAnswers, kMaxBusySpreadDoublings);
    ++busyAnswers;
    const int waitMs = retryAfterSeconds * 1000 + int(QRandomGenerator::global()->bounded(spreadMs + 1));
    VLOG_INFO("") << "user signature: the service is busy, asking again in " << waitMs << " ms";
    askAgainTimer->start(waitMs);
    return true;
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
        if (askAgainLater(userSigRequest->busyRetryAfterSeconds))
            return;
        fail(kSignatureRequestFailed, code, message, signatureDefinitelyRefused(errorType, code));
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
        imLoginDone(refused);
}

void ChatRoomLogin::onImLogin(int code, void* context)
{
    static_cast<ChatRoomLogin*>(context)->imLoginDone(code);
}

void ChatRoomLogin::imLoginDone(int code)
{
    const QString message = QStringLiteral("im sdk error");
    if (code == im_sdk::ResultOk)
        emit imLoginFinished(kImLoginDone, code, message);
    else
        fail(kImLoginDone, code, message, imLoginDefinitelyRefused(code));
}

void ChatRoomLogin::fail(int type, int code, const QString& message, bool definite)
{
    if (renewing && !definite) {
        renewLater();
        return;
    }
    const bool renewalEnded = renewing;
    emit imLoginFinished(type, code, message);
    if (renewalEnded)
        emit renewalRefused();
}

void ChatRoomLogin::renewLater()
{
    const int window = std::min(kRenewCapMs, kRenewFirstWindowMs << std::min(renewalFailures, 4));
    ++renewalFailures;
    const int waitMs = kRenewFloorMs + int(QRandomGenerator::global()->bounded(window + 1));
    VLOG_WARNING("") << "user signature renewal failed, trying again in " << waitMs << " ms";
    renewAgainTimer->start(waitMs);
}
