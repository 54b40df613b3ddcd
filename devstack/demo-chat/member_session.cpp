/*
 * Drives one seeded user from password to group membership through a chain of callbacks. start
 * begins the platform login, onLogin keeps the room id and asks for the IM signature with the
 * returned token, onSignature sets up and logs in the IM client, and the login callback calls
 * joinGroup, whose callback emits ready with an empty error. Failing steps go through fail, which
 * emits ready with a text naming the member and the step. IM callbacks hold a QPointer, so one
 * arriving after the session is gone does nothing. leave quits the group, then logs out, and emits
 * left on each path.
 */
#include "member_session.h"

#include "im_client.h"
#include "http/user_sig_request.h"
#include "platform_login.h"

#include <velmoclient/api_manager.h>

#include <QJsonDocument>
#include <QPointer>

namespace {

// Passed to sendMessage as the conversation type of every message.
constexpr int kGroupConversation = 2;

} // namespace

MemberSession::MemberSession(const QString& name, const QString& group, const QString& imDataDir, QObject* parent)
    : QObject(parent)
    , name_(name)
    , group_(group)
    , imDataDir_(imDataDir)
    , login_(new PlatformLogin(this))
    , signature_(new UserSigRequest(this))
    , im_(std::make_unique<ImClient>())
{
    connect(login_, &PlatformLogin::finished, this, &MemberSession::onLogin);
    connect(signature_, &UserSigRequest::finished, this, &MemberSession::onSignature);
}

MemberSession::~MemberSession() = default;

void MemberSession::fail(const QString& step, const QString& error)
{
    emit ready(QStringLiteral("%1: %2 failed: %3").arg(name_, step, error));
}

void MemberSession::start(const QString& password)
{
    // An empty password fails at once, before any request is made.
    if (password.isEmpty()) {
        fail(QStringLiteral("login"), QStringLiteral("no password in the password file"));
        return;
    }
    login_->start(name_, password);
}

void MemberSession::onLogin(const QVariantMap& data, const QString& error)
{
    if (!error.isEmpty()) {
        fail(QStringLiteral("platform login"), error);
        return;
    }
    // Kept for roomId(), read after ready to put the member's room into each message.
    roomId_ = data.value(QStringLiteral("roomId")).toString();
    signature_->request(data.value(QStringLiteral("token")).toString());
}

void MemberSession::onSignature(int errorType, int errorCode, const QString& message)
{
    // A reply without error can still lack the id or signature; either gap counts as refused.
    if (errorType != 0 || signature_->userId.isEmpty() || signature_->sig.isEmpty()) {
        fail(QStringLiteral("IM user signature"), QStringLiteral("refused (%1): %2").arg(errorCode).arg(message));
        return;
    }
    const QString userId = signature_->userId;
    const QString signature = signature_->sig;
    const quint64 appId = ApiManager::getInstance()->environment().imAppId;
    // The IM library keeps its state and logs in separate folders below imDataDir.
    const QJsonObject config{{QStringLiteral("sdk_config_config_file_path"), imDataDir_ + QStringLiteral("/config")},
                             {QStringLiteral("sdk_config_log_file_path"), imDataDir_ + QStringLiteral("/log")}};
    if (im_->init(appId, QJsonDocument(config).toJson(QJsonDocument::Compact)) != 0) {
        fail(QStringLiteral("IM set-up"), QStringLiteral("no IM server for application %1").arg(appId));
        return;
    }
    // The callback may run after this session is destroyed; the guard skips it then.
    QPointer<MemberSession> self(this);
    const int code = im_->login(userId, signature, [self](int code, const QString& desc, const QByteArray&) {
        if (!self)
            return;
        if (code != 0)
            self->fail(QStringLiteral("IM login"), QStringLiteral("%1 %2").arg(code).arg(desc));
        else
            self->joinGroup();
    });
    // A non-zero return means the login was not started, so only the code is reported.
    if (code != 0)
        fail(QStringLiteral("IM login"), QString::number(code));
}

void MemberSession::joinGroup()
{
    QPointer<MemberSession> self(this);
    const int code = im_->joinGroup(group_, QString(), [self](int code, const QString& desc, const QByteArray&) {
        if (!self)
            return;
        if (code != 0)
            self->fail(QStringLiteral("joining the group"), QStringLiteral("%1 %2").arg(code).arg(desc));
        else
            emit self->ready(QString());
    });
    if (code != 0)
        fail(QStringLiteral("joining the group"), QString::number(code));
}

void MemberSession::send(const QJsonObject& message)
{
    QPointer<MemberSession> self(this);
    const int code = im_->sendMessage(group_, kGroupConversation, QJsonDocument(message).toJson(QJsonDocument::Compact),
                                      [self](int code, const QString& desc, const QByteArray&) {
                                          if (self)
                                              emit self->sent(code, desc);
                                      });
    // Emitted here too, so the caller gets one answer for a message whether or not it reached the
    // server.
    if (code != 0)
        emit sent(code, QStringLiteral("not sent"));
}

void MemberSession::leave()
{
    QPointer<MemberSession> self(this);
    // Shared by both outcomes of quitGroup, so logout follows whether quitting worked or not.
    auto logout = [self] {
        if (!self)
            return;
        const int code = self->im_->logout([self](int, const QString&, const QByteArray&) {
            if (self)
                emit self->left();
        });
        // When logout cannot start, left is emitted at once so the caller is not left waiting.
        if (code != 0)
            emit self->left();
    };
    // The quit callback ignores its code; a refused call goes straight to logout.
    if (im_->quitGroup(group_, [logout](int, const QString&, const QByteArray&) { logout(); }) != 0)
        logout();
}
