#include "guarded_picture_reply.h"

#include "picture_limits.h"

#include <QBuffer>
#include <QHostInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <vllog2/vllog2.h>

#include <algorithm>

GuardedPictureReply::GuardedPictureReply(const QNetworkRequest& request, const PictureSourcePolicy& policy,
                                         const QSslConfiguration& tls, QNetworkAccessManager* network,
                                         QObject* parent)
    : QNetworkReply(parent)
    , policy_(policy)
    , tls_(tls)
    , network_(network)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this,
            [this] { refuse(TimeoutError, QStringLiteral("picture took too long")); });
    // The caller connects to the signals after the reply is returned.
    QMetaObject::invokeMethod(this, &GuardedPictureReply::start, Qt::QueuedConnection);
}

GuardedPictureReply::~GuardedPictureReply()
{
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    stopFetch();
}

void GuardedPictureReply::start()
{
    if (done_)
        return;
    const QUrl address = url();
    if (!PictureSourcePolicy::isHttps(address)) {
        refuse(ProtocolUnknownError, QStringLiteral("picture address is not https"));
        return;
    }
    deadline_.start(PictureLimits::kLoadTimeoutMs);
    if (policy_.isNamedOrigin(address)) {
        fetch();
        return;
    }
    lookupId_ = QHostInfo::lookupHost(address.host(), this, &GuardedPictureReply::onLookedUp);
}

void GuardedPictureReply::onLookedUp(const QHostInfo& info)
{
    lookupId_ = -1;
    if (done_)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        refuse(HostNotFoundError, QStringLiteral("picture host not found"));
        return;
    }
    for (const QHostAddress& address : info.addresses()) {
        if (!PictureSourcePolicy::isPublicAddress(address)) {
            refuse(ContentAccessDenied, QStringLiteral("picture host is not public"));
            return;
        }
    }
    fetch();
}

void GuardedPictureReply::fetch()
{
    if (!network_) {
        refuse(OperationCanceledError, QStringLiteral("picture loader is gone"));
        return;
    }
    QNetworkRequest checked(url());
    checked.setAttribute(kCheckedRequest, true);
    checked.setSslConfiguration(tls_);
    checked.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    checked.setTransferTimeout(PictureLimits::kLoadTimeoutMs);
    fetch_ = network_->get(checked);
    connect(fetch_, &QNetworkReply::metaDataChanged, this, &GuardedPictureReply::onHeaders);
    connect(fetch_, &QIODevice::readyRead, this, &GuardedPictureReply::onBytes);
    connect(fetch_, &QNetworkReply::finished, this, &GuardedPictureReply::onFetched);
}

void GuardedPictureReply::onHeaders()
{
    const QVariant length = fetch_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > PictureLimits::kMaxBytes)
        refuse(ContentAccessDenied, QStringLiteral("picture too large"));
}

void GuardedPictureReply::onBytes()
{
    if (done_ || !fetch_)
        return;
    // Only what has arrived: a read of up to the limit would set aside the
    // limit's worth of memory for every picture on its way.
    const qint64 room = PictureLimits::kMaxBytes + 1 - body_.size();
    body_ += fetch_->read(std::min(room, fetch_->bytesAvailable()));
    if (body_.size() > PictureLimits::kMaxBytes)
        refuse(ContentAccessDenied, QStringLiteral("picture too large"));
}

void GuardedPictureReply::onFetched()
{
    if (done_ || !fetch_)
        return;
    onBytes();
    if (done_)
        return;
    const QVariant redirect = fetch_->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (redirect.isValid()) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute,
                     fetch_->attribute(QNetworkRequest::HttpStatusCodeAttribute));
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, redirect);
        body_.clear();
        deliver();
        return;
    }
    if (fetch_->error() != NoError) {
        refuse(fetch_->error(), fetch_->errorString());
        return;
    }
    QBuffer bytes(&body_);
    bytes.open(QIODevice::ReadOnly);
    QImageReader reader(&bytes);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || reader.format().isEmpty()) {
        refuse(UnknownContentError, QStringLiteral("not a picture"));
        return;
    }
    if (!PictureLimits::pixelsAllowed(reader.size())) {
        refuse(ContentAccessDenied, QStringLiteral("picture has too many pixels"));
        return;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute,
                 fetch_->attribute(QNetworkRequest::HttpStatusCodeAttribute));
    setHeader(QNetworkRequest::ContentTypeHeader, fetch_->header(QNetworkRequest::ContentTypeHeader));
    deliver();
}

void GuardedPictureReply::deliver()
{
    done_ = true;
    deadline_.stop();
    stopFetch();
    setHeader(QNetworkRequest::ContentLengthHeader, body_.size());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    emit metaDataChanged();
    emit downloadProgress(body_.size(), body_.size());
    if (!body_.isEmpty())
        emit readyRead();
    setFinished(true);
    emit finished();
}

void GuardedPictureReply::refuse(NetworkError code, const QString& why)
{
    if (done_)
        return;
    done_ = true;
    deadline_.stop();
    stopFetch();
    body_.clear();
    VLOG_WARNING("picture") << why << ": " << url().host();
    setError(code, why);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}

void GuardedPictureReply::stopFetch()
{
    if (!fetch_)
        return;
    QNetworkReply* fetch = fetch_;
    fetch_ = nullptr;
    fetch->disconnect(this);
    fetch->abort();
    fetch->deleteLater();
}

void GuardedPictureReply::abort()
{
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    refuse(OperationCanceledError, QStringLiteral("picture load cancelled"));
}

qint64 GuardedPictureReply::bytesAvailable() const
{
    return body_.size() - readOffset_ + QNetworkReply::bytesAvailable();
}

qint64 GuardedPictureReply::readData(char* data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, body_.size() - readOffset_);
    if (count <= 0)
        return done_ ? -1 : 0;
    memcpy(data, body_.constData() + readOffset_, static_cast<size_t>(count));
    readOffset_ += count;
    return count;
}
