#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

class ImClient;
class UserSigRequest;
class PlatformLogin;

// One played member: platform login with the seeded password, the IM user
// signature for the short token, IM login and joining the group; then it
// sends messages until it leaves.
class MemberSession : public QObject {
    Q_OBJECT
public:
    // imDataDir gets the IM library's state and log folders.
    MemberSession(const QString& name, const QString& group, const QString& imDataDir, QObject* parent = nullptr);
    ~MemberSession() override;

    QString name() const { return name_; }
    QString roomId() const { return roomId_; }

    void start(const QString& password);
    void send(const QJsonObject& message);
    // Leaves the group and logs out; left() follows, also on failure.
    void leave();

signals:
    // error is empty once the member is in the group.
    void ready(const QString& error);
    // code 0: the server took the message.
    void sent(int code, const QString& desc);
    void left();

private:
    void onLogin(const QVariantMap& data, const QString& error);
    void onSignature(int errorType, int errorCode, const QString& message);
    void joinGroup();
    void fail(const QString& step, const QString& error);

    QString name_;
    QString group_;
    QString imDataDir_;
    QString roomId_;
    PlatformLogin* login_;
    UserSigRequest* signature_;
    std::unique_ptr<ImClient> im_;
};
