#pragma once

#include "http/picture_source_policy.h"
#include "http/recent_pictures.h"

#include <QByteArray>
#include <QHostAddress>

#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

class QHostInfo;
class QNetworkAccessManager;

// One picture download for the window, as a reply the QML image loaders
// read like any other. Before any request it checks the address against
// the policy (https only; a host the environment does not name must resolve
// to public addresses only); while loading it stops at the byte cap and the
// time-out; at the end it reads the picture's format, canvas and frames from
// its structure (PictureCheck) and hands the bytes over only when every
// decoded frame stays within the pixel cap, an animation over the budget cut
// down to its first frame. A refusal finishes the reply with an error, so the window
// shows its default picture. A redirect is passed on unfollowed: the loader
// asks again for the new address, which is checked like the first.
//
// A host looked up here is connected to at the address that was checked,
// never looked up again: a second answer could name another address (one
// inside the reader's network). The request still names the host, and TLS
// verifies the certificate against that name.
//
// With a store of recent pictures, a picture fetched lately is served from
// it, and a download whose reader goes away before it ends (a row of a busy
// room scrolled off) finishes for the store instead of being cut, which
// would also close its connection.
class GuardedPictureReply : public QNetworkReply {
    Q_OBJECT
public:
    // `network` makes the checked request (the caller marks it as its own).
    GuardedPictureReply(const QNetworkRequest& request, const PictureSourcePolicy& policy,
                        const QSslConfiguration& tls, QNetworkAccessManager* network, QObject* parent,
                        std::shared_ptr<RecentPictures> recent = nullptr);
    ~GuardedPictureReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // The attribute that marks the reply's own request to the manager.
    static constexpr QNetworkRequest::Attribute kCheckedRequest = QNetworkRequest::User;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void start();
    void onLookedUp(const QHostInfo& info);
    // Fetches the address; at `checkedAddress` when it is not null.
    void fetch(const QHostAddress& checkedAddress = QHostAddress());
    void onHeaders();
    void onBytes();
    void onFetched();
    void deliver();
    void refuse(NetworkError code, const QString& why);
    void stopFetch();
    bool serveRecent();
    void finishForTheStore();
    // Appends what `fetch` has ready to `body`, up to one byte past the
    // cap; false once `body` is over it.
    static bool readCapped(QNetworkReply* fetch, QByteArray& body);
    struct Refusal {
        NetworkError code = NoError;
        QString why;
    };
    // Puts the downloaded bytes in the form they may be shown in (an
    // animation over budget cut down to its first frame); otherwise says
    // why they may not be shown. Code NoError when they may.
    static Refusal admit(QByteArray& body);


    PictureSourcePolicy policy_;
    QSslConfiguration tls_;
    QPointer<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> fetch_;
    std::shared_ptr<RecentPictures> recent_;
    QTimer deadline_;
    QByteArray body_;
    qint64 readOffset_ = 0;
    int lookupId_ = -1;
    bool done_ = false;
};
