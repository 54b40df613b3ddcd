/*
 * Gives the QML engine network managers that route picture loads through GuardedPictureReply,
 * using the environment's source policy and TLS settings. Each manager has its own recent-picture
 * cache, which it shares with its replies by pointer.
 */
#include "http/picture_network_access.h"

#include "http/guarded_picture_reply.h"

#include <QMutexLocker>
#include <velmoclient/api_manager.h>
#include <velmoclient/velmo_http_request.h>

PictureNetworkAccess::PictureNetworkAccess(const PictureSourcePolicy& policy, const QSslConfiguration& tls,
                                           QObject* parent)
    : QNetworkAccessManager(parent)
    , policy_(policy)
    , tls_(tls)
{
    // Cookies would let a picture host follow a reader from group to group.
    setCookieJar(nullptr);
}

QNetworkReply* PictureNetworkAccess::createRequest(Operation op, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    // A GET marked with GuardedPictureReply::kCheckedRequest goes to the plain manager; every
    // other request is wrapped, so only requests carrying that mark skip the guard.
    if (op == GetOperation && request.attribute(GuardedPictureReply::kCheckedRequest).toBool())
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QNetworkRequest picture(request);
    if (op != GetOperation)
        picture.setUrl(QUrl()); // refused by the reply as not https
    return new GuardedPictureReply(picture, policy_, tls_, this, this, recent_);
}

PictureNetworkAccessFactory::PictureNetworkAccessFactory()
    : PictureNetworkAccessFactory(PictureSourcePolicy::fromEnvironment(ApiManager::getInstance()->environment()),
                                  VelmoHttpRequest::tlsConfiguration(true))
{
}

PictureNetworkAccessFactory::PictureNetworkAccessFactory(const PictureSourcePolicy& policy,
                                                         const QSslConfiguration& tls)
    : policy_(policy)
    , tls_(tls)
{
}

QNetworkAccessManager* PictureNetworkAccessFactory::create(QObject* parent)
{
    // The engine may call create from several loading threads; the lock guards the copying of the
    // policy and TLS settings.
    QMutexLocker lock(&mutex_);
    return new PictureNetworkAccess(policy_, tls_, parent);
}
