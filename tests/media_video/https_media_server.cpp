/*
 * Wraps a cpp-httplib SSLServer that answers GET /clip.mp4 with the whole body. Each request's
 * Range header is logged under the mutex, so the test thread can read the list through ranges()
 * while the server thread adds to it. start() binds a loopback port and then listens on its own
 * thread. The destructor stops the server before joining that thread.
 */
#include "https_media_server.h"

#include <httplib.h>

HttpsMediaServer::HttpsMediaServer(const QString& certificate, const QString& key, const QByteArray& body)
    : server_(std::make_unique<httplib::SSLServer>(certificate.toLocal8Bit().constData(), key.toLocal8Bit().constData()))
    , body_(body)
{
    server_->Get("/clip.mp4", [this](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // get_header_value returns an empty string when no Range header was sent, so a
            // whole-file request logs "".
            ranges_ << QString::fromStdString(request.get_header_value("Range"));
        }
        response.set_content(body_.constData(), static_cast<size_t>(body_.size()), "video/mp4");
    });
}

HttpsMediaServer::~HttpsMediaServer()
{
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

bool HttpsMediaServer::start()
{
    if (!server_->is_valid())
        return false;
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

QString HttpsMediaServer::url() const
{
    return QStringLiteral("https://127.0.0.1:%1/clip.mp4").arg(port_);
}

QStringList HttpsMediaServer::ranges() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ranges_;
}
