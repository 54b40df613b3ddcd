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
    // one. Calls while one renewal is under way are ignored. A renewal that
    // fails on the way (the service unreachable or failing, the fresh
    // signature refused again) runs again after a back-off, a random wait
    // whose window doubles with each failure up to a cap, as the IM
    // library's reconnects do; only a refusal that asking again cannot
    // mend ends it (renewalRefused).
    void renew();

signals:
    // type 1: the signature request failed; type 2: the IM login completed
    // (code 0 = logged in), msg always "im sdk error".
    void imLoginFinished(int type, int code, QString msg);
    // A renewal ended on a refusal that asking again cannot mend (the
    // service refused the short token, say): the user is logged out.
    void renewalRefused();

private slots:
    void onUserSigFinished(int errorType, int code, QString message);

private:
    static void onImLogin(int code, void* context);
    // The IM login's result (0: logged in), or its refusal at once.
    void imLoginDone(int code);
    // Reports a failed attempt; a renewal that may yet succeed runs again
    // later instead.
    void fail(int type, int code, const QString& message, bool definite);
    void renewLater();

    // The service answered busy: the same request again after its wait.
    bool askAgainLater(int retryAfterSeconds);

    UserSigRequest* userSigRequest;
    QTimer* askAgainTimer;
    QTimer* renewAgainTimer;
    QString token;
    int busyAnswers = 0; // in a row, within this attempt
    bool renewing = false;
    int renewalFailures = 0; // in a row, within this renewal
    bool underWay = false;
};
