#pragma once

#include "http/picture_source_policy.h"
#include "http/recent_pictures.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <QSslConfiguration>

#include <memory>

// The network of the QML engine: everything the window loads from the
// network is a picture (messages, avatars, cards, the group icon), and
// every such load goes through a GuardedPictureReply. Other operations are
// refused.
class PictureNetworkAccess : public QNetworkAccessManager {
    Q_OBJECT
public:
    PictureNetworkAccess(const PictureSourcePolicy& policy, const QSslConfiguration& tls, QObject* parent = nullptr);

    // Pictures fetched lately, which later loads of the same address share.
    RecentPictures& recentPictures() { return *recent_; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    PictureSourcePolicy policy_;
    QSslConfiguration tls_;
    // Shared with the downloads, some of which may end after the manager.
    std::shared_ptr<RecentPictures> recent_ = std::make_shared<RecentPictures>();
};

// Installed on the QML engine, which asks it for one manager per loading
// thread. The policy and the TLS set-up are the selected environment's when
// the factory is made.
class PictureNetworkAccessFactory : public QQmlNetworkAccessManagerFactory {
public:
    PictureNetworkAccessFactory();
    PictureNetworkAccessFactory(const PictureSourcePolicy& policy, const QSslConfiguration& tls);

    QNetworkAccessManager* create(QObject* parent) override;

private:
    QMutex mutex_;
    PictureSourcePolicy policy_;
    QSslConfiguration tls_;
};
