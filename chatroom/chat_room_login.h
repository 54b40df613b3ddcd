#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class UserSigRequest;

// The process-wide IM login: the parent's short token buys an IM user
// signature from the platform API, which logs the IM service in. Every room
// that waits for the login listens to imLoginFinished.
class ChatRoomLogin : public QObject {
    Q_OBJECT
public:
    explicit ChatRoomLogin(QObject* parent = nullptr);
    ~ChatRoomLogin() override;

    // A call while a login is under way (its signature request or the IM
    // login itself) joins it: every room listening hears its one result.
    void login(QString token);
    // Runs the login again with the current short token: the IM service
    // refused the signature on a reconnect (it expired) and needs a fresh
    // one. Calls while one renewal is under way are ignored.
    void renew();

signals:
    // type 1: the signature request failed; type 2: the IM login completed
    // (code 0 = logged in), msg always "im sdk error".
    void imLoginFinished(int type, int code, QString msg);

private slots:
    void onUserSigFinished(int errorType, int code, QString message);

private:
    static void onImLogin(int code, void* context);

    // The service answered busy: the same request again after its wait.
    bool askAgainLater(int retryAfterSeconds);

    UserSigRequest* userSigRequest;
    QTimer* askAgainTimer;
    QString token;
    int busyAnswers = 0; // in a row, within this attempt
    bool renewing = false;
    bool underWay = false;
};
