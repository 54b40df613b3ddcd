#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QTcpServer;
class RelayConnection;

// Hands the multimedia backend a loopback address for an https stream and
// fetches the stream itself through Qt's network stack. The backend's own
// TLS client trusts only the system's CAs; Qt's default TLS configuration
// also holds the CA of the selected platform environment, so the platform's
// videos verify exactly like the program's API calls do.
//
// Only one address is relayed at a time, under a random path token, and the
// listening socket accepts loopback connections only.
class StreamRelay : public QObject {
    Q_OBJECT
public:
    explicit StreamRelay(QObject* parent = nullptr);
    ~StreamRelay() override;

    // The address the backend should open for `address`: a loopback address
    // for https, the address itself for other schemes, and an empty text for
    // an https address that cannot be relayed.
    Q_INVOKABLE QString open(const QString& address);
    // Forgets the relayed address and drops its connections.
    Q_INVOKABLE void close();

    // The connections ask these about the request they received.
    bool acceptsPath(const QByteArray& path) const;
    QUrl target() const { return target_; }
    QNetworkAccessManager* network() const { return network_; }

private:
    bool listen();
    void acceptConnections();

    QTcpServer* server_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
    QUrl target_;
    QByteArray token_;
};
