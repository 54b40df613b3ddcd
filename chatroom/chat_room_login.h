#pragma once

#include <QObject>
#include <QString>

// The process-wide IM login: the parent's short token buys an IM user
// signature from the platform API, which logs the IM service in. Every room
// that waits for the login listens to imLoginFinished.
class ChatRoomLogin : public QObject {
    Q_OBJECT
public:
    explicit ChatRoomLogin(QObject* parent = nullptr);

    void login(QString token);

signals:
    void imLoginFinished(int type, int code, QString msg);
};
