#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class SSLServer;
}

// An HTTPS server on loopback that serves one file at /clip.mp4, answering
// Range requests, with the certificate and key it is given.
class HttpsMediaServer {
public:
    HttpsMediaServer(const QString& certificate, const QString& key, const QByteArray& body);
    ~HttpsMediaServer();

    bool start();
    int port() const { return port_; }
    QString url() const;
    // The Range headers received so far, in order ("" for a whole-file request).
    QStringList ranges() const;

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    QByteArray body_;
    int port_ = -1;
    mutable std::mutex mutex_;
    QStringList ranges_;
};
