#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QNetworkReply;
class QTcpSocket;
class StreamRelay;

// One request of the multimedia backend to the relay: reads the request,
// asks the relayed address for the same bytes (Range included, so that
// seeking works) and streams the answer back as it arrives.
class RelayConnection : public QObject {
    Q_OBJECT
public:
    RelayConnection(QTcpSocket* socket, StreamRelay* relay);
    ~RelayConnection() override;

private:
    void readRequest();
    void handleRequest(const QByteArray& head);
    void forward(bool headOnly, const QByteArray& range);
    void sendHead();
    void pump();
    void reject(int status, const QByteArray& reason);
    void closeWhenWritten();
    void finish();

    QTcpSocket* socket_;
    StreamRelay* relay_;
    QPointer<QNetworkReply> reply_;
    QByteArray request_;
    bool headSent_ = false;
    bool headOnly_ = false;
    bool done_ = false;
};
