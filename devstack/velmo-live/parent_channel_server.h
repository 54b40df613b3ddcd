#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class VMessage;

// The parent's end of the channel: every connected chat room gets each message.
// The channel is one-way, so anything a child writes is only counted.
class ParentChannelServer : public QObject {
    Q_OBJECT
public:
    explicit ParentChannelServer(QObject* parent = nullptr);

    bool listen(const QString& name);
    QString name() const;
    QString errorString() const;

    // Returns how many children the message was written to.
    int send(const VMessage& message);
    int childCount() const { return children_.size(); }
    qint64 bytesFromChildren() const { return bytesFromChildren_; }

signals:
    void childConnected();
    void childDisconnected();

private:
    void onNewConnection();
    void onChildReadable(QLocalSocket* child);

    QLocalServer* server_;
    QList<QLocalSocket*> children_;
    qint64 bytesFromChildren_ = 0;
};
