#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Keeps VelmoLive to one instance per user. A later start with a request
// (from the chat room: "roomid=X", "show-login", "web-url=URL") hands it to
// the running instance over a local socket: one line in, "ok" or "error" back.
class InstanceRelay : public QObject {
    Q_OBJECT
public:
    explicit InstanceRelay(const QString& name, QObject* parent = nullptr);

    // False when another instance already listens under the name.
    bool listen();
    // From a second start: true once the running instance accepted it.
    static bool sendRequest(const QString& name, const QString& request);
    // Whether a request has one of the forms a running instance serves.
    static bool isValidRequest(const QString& request);

signals:
    void requestReceived(const QString& request);

private:
    void onNewConnection();
    void onReadable(QLocalSocket* socket);

    QString name_;
    QLocalServer* server_;
};
