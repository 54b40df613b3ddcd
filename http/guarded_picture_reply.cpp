/*
 * Acts as a QNetworkReply whose bytes come from a second, inner request. start() checks the scheme
 * and then either serves a stored picture, fetches a named host directly, or first looks up the
 * host. fetch() makes the inner request, and onHeaders(), onBytes() and onFetched() gather capped
 * bytes until deliver() or refuse() ends the reply. Once either of them sets done_, refuse() does
 * nothing and the handlers return early. The reader then takes the body out of body_ through
 * readData(), and readOffset_ marks how far it has read.
 */
#include "http/guarded_picture_reply.h"

#include "http/picture_check.h"
#include "http/picture_limits.h"

#include <QHostInfo>

#include <QNetworkAccessManager>
#include <vllog2/vllog2.h>

#include <algorithm>

GuardedPictureReply::GuardedPictureReply(const QNetworkRequest& request, const PictureSourcePolicy& policy,
                                         const QSslConfiguration& tls, QNetworkAccessManager* network,
                                         QObject* parent, std::shared_ptr<RecentPictures> recent)
    : QNetworkReply(parent)
    , policy_(policy)
    , tls_(tls)
    , network_(network)
    , recent_(std::move(recent))
{
    // The loader reads url() and request() from this object; url() is also the address that every
    // check and the store's key use.
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    // One shot that covers the whole load, lookup included, and refuses the reply when it fires.
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this,
            [this] { refuse(TimeoutError, QStringLiteral("picture took too long")); });
    // The caller connects to the signals after the reply is returned.
    QMetaObject::invokeMethod(this, &GuardedPictureReply::start, Qt::QueuedConnection);
}

GuardedPictureReply::~GuardedPictureReply()
{
    // Cancels a lookup still in flight, whose answer nobody would read.
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    // Only when takeOrphan() agrees does the running download go on for the store;
    // finishForTheStore() clears fetch_, so stopFetch() below then has nothing to abort. In every
    // other case the inner download is aborted.
    if (!done_ && fetch_ && fetch_->isRunning() && recent_ && recent_->takeOrphan())
        finishForTheStore();
    stopFetch();
}

void GuardedPictureReply::start()
{
    if (done_)
        return;
    const QUrl address = url();
    // A non-https address is refused before the store, a lookup or a request is touched.
    if (!PictureSourcePolicy::isHttps(address)) {
        refuse(ProtocolUnknownError, QStringLiteral("picture address is not https"));
        return;
    }
    // A stored picture ends the reply at once, with no timer, lookup or request.
    if (serveRecent())
        return;
    deadline_.start(PictureLimits::kLoadTimeoutMs);
    // A host the policy names is fetched by name, with no lookup and no address check.
    if (policy_.isNamedOrigin(address)) {
        fetch();
        return;
    }
    // The id lets abort() and the destructor cancel the lookup; -1 means none is running.
    lookupId_ = QHostInfo::lookupHost(address.host(), this, &GuardedPictureReply::onLookedUp);
}

void GuardedPictureReply::onLookedUp(const QHostInfo& info)
{
    lookupId_ = -1;
    if (done_)
        return;
    // An empty answer is treated like a failed lookup.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        refuse(HostNotFoundError, QStringLiteral("picture host not found"));
        return;
    }
    // Every address in the answer must pass, not just the one used: if any of them fails
    // admitsAddress(), the picture is refused even when the first one would pass.
    for (const QHostAddress& address : info.addresses()) {
        if (!policy_.admitsAddress(address)) {
            refuse(ContentAccessDenied, QStringLiteral("picture host is not public"));
            return;
        }
    }
    fetch(info.addresses().first());
}

void GuardedPictureReply::fetch(const QHostAddress& checkedAddress)
{
    // network_ is a QPointer, so a manager deleted in the meantime reads as null.
    if (!network_) {
        refuse(OperationCanceledError, QStringLiteral("picture loader is gone"));
        return;
    }
    QNetworkRequest checked(url());
    if (!checkedAddress.isNull()) {
        QUrl atAddress = url();
        atAddress.setHost(checkedAddress.toString());
        checked.setUrl(atAddress);
        const QString host = url().host(QUrl::FullyEncoded);
        // The port is -1 when the address names none, and then Host carries no port suffix.
        const int port = url().port(-1);
        checked.setRawHeader("Host", (port < 0 ? host : host + QLatin1Char(':') + QString::number(port)).toLatin1());
        checked.setPeerVerifyName(url().host());
    }
    checked.setAttribute(kCheckedRequest, true);

    checked.setSslConfiguration(tls_);
    // Manual, so the inner request never reaches a target that has not been through start()'s
    // checks.
    checked.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt's idle time-out on the transfer, alongside deadline_, which limits the whole load.
    checked.setTransferTimeout(PictureLimits::kLoadTimeoutMs);
    fetch_ = network_->get(checked);
    connect(fetch_, &QNetworkReply::metaDataChanged, this, &GuardedPictureReply::onHeaders);
    connect(fetch_, &QIODevice::readyRead, this, &GuardedPictureReply::onBytes);
    connect(fetch_, &QNetworkReply::finished, this, &GuardedPictureReply::onFetched);
}

void GuardedPictureReply::onHeaders()
{
    const QVariant length = fetch_->header(QNetworkRequest::ContentLengthHeader);
    // An announced length over the cap refuses before any body is read; when there is no such
    // header, readCapped() catches the excess later.
    if (length.isValid() && length.toLongLong() > PictureLimits::kMaxBytes)
        refuse(ContentAccessDenied, QStringLiteral("picture too large"));
}

void GuardedPictureReply::onBytes()
{
    if (done_ || !fetch_)
        return;
    if (!readCapped(fetch_, body_))
        refuse(ContentAccessDenied, QStringLiteral("picture too large"));
}

bool GuardedPictureReply::readCapped(QNetworkReply* fetch, QByteArray& body)
{
    // Only what has arrived: a read of up to the limit would set aside the
    // limit's worth of memory for every picture on its way.
    const qint64 room = PictureLimits::kMaxBytes + 1 - body.size();
    // Example: with a cap of 100 and 98 bytes held, room is 3; with 10 bytes available, 3 are
    // read, the body reaches 101 and false is returned. The body never grows past the cap plus
    // one.
    body += fetch->read(std::min(room, fetch->bytesAvailable()));
    return body.size() <= PictureLimits::kMaxBytes;
}

void GuardedPictureReply::onFetched()
{
    if (done_ || !fetch_)
        return;
    // Reads whatever came with the final signal; a body over the cap is refused here, and done_
    // then stops the rest.
    onBytes();
    if (done_)
        return;
    const QVariant redirect = fetch_->attribute(QNetworkRequest::RedirectionTargetAttribute);
    // A redirect passes on only its status and target, with an empty body.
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
    // admit() may rewrite body_ to its first frame before it is delivered or stored.
    const Refusal refusal = admit(body_);
    if (refusal.code != NoError) {
        refuse(refusal.code, refusal.why);
        return;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute,
                 fetch_->attribute(QNetworkRequest::HttpStatusCodeAttribute));
    setHeader(QNetworkRequest::ContentTypeHeader, fetch_->header(QNetworkRequest::ContentTypeHeader));
    // Only a picture that passed every check reaches the store, keyed by the address asked for,
    // not by the checked IP.
    if (recent_)
        recent_->keep(url(), body_, header(QNetworkRequest::ContentTypeHeader));
    deliver();
}

GuardedPictureReply::Refusal GuardedPictureReply::admit(QByteArray& body)
{
    // Drawing falls through to the refusal after the switch, as would any outcome not listed.
    switch (PictureCheck::inspect(body).outcome) {
    case PictureCheck::Outcome::Shown:
        return {};
    case PictureCheck::Outcome::FirstFrameOnly:
        body = PictureCheck::shownForm(body);
        return {};
    case PictureCheck::Outcome::NotAPicture:
        return {UnknownContentError, QStringLiteral("not a picture")};
    case PictureCheck::Outcome::TooManyPixels:
        return {ContentAccessDenied, QStringLiteral("picture has too many pixels")};
    case PictureCheck::Outcome::TooManyImages:
        return {ContentAccessDenied, QStringLiteral("picture has several images")};
    case PictureCheck::Outcome::Drawing:
        break;
    }
    return {ContentAccessDenied, QStringLiteral("picture is a drawing")};

}

bool GuardedPictureReply::serveRecent()
{
    const std::optional<RecentPictures::Picture> kept = recent_ ? recent_->find(url()) : std::nullopt;
    if (!kept)
        return false;
    body_ = kept->body;
    // A stored picture is reported as a plain 200 with its stored content type.
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
    setHeader(QNetworkRequest::ContentTypeHeader, kept->contentType);
    deliver();
    return true;
}

// The reader is gone while the picture is on its way. The download goes on
// under the same caps (bytes, time) and, if the picture passes the checks,
// ends in the store for the next reader; cutting it would also close its
// connection, and the next row would open another.
void GuardedPictureReply::finishForTheStore()
{
    // fetch_ is cleared and this object disconnected, so the inner reply now runs on its own and
    // nothing touches this dying object.
    QNetworkReply* fetch = fetch_;
    fetch_ = nullptr;
    fetch->disconnect(this);
    // The bytes already received move into a buffer shared by the lambdas, which outlive this
    // object.
    auto received = std::make_shared<QByteArray>(std::move(body_));
    // Uses the same cap: past it the download is aborted, which ends it in error, so nothing is
    // stored.
    const auto take = [fetch, received] {
        if (!readCapped(fetch, *received))
            fetch->abort();
    };
    connect(fetch, &QIODevice::readyRead, fetch, take);
    // Allows the full load time again from this point, not what was left of deadline_.
    QTimer::singleShot(PictureLimits::kLoadTimeoutMs, fetch, &QNetworkReply::abort);
    connect(fetch, &QNetworkReply::finished, fetch,
            [fetch, received, take, recent = recent_, address = url()] {
                // Runs on every end, so the store hears that the orphan finished whether or not
                // anything is stored.
                recent->orphanDone();
                fetch->deleteLater();
                if (fetch->error() != NoError
                    || fetch->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
                    return;
                // The last bytes may come with finished itself, so they are read before the check.
                take();
                // Checked like a normal download; only a picture within the cap that admit()
                // accepts is stored, in the possibly cut form admit() leaves.
                if (received->size() <= PictureLimits::kMaxBytes && admit(*received).code == NoError)
                    recent->keep(address, *received, fetch->header(QNetworkRequest::ContentTypeHeader));
            });
}

void GuardedPictureReply::deliver()
{
    // done_ is set first, so a later refuse() or abort() does nothing.
    done_ = true;
    deadline_.stop();
    stopFetch();
    // The length of what is actually handed over, which can differ from the server's after the
    // first-frame cut.
    setHeader(QNetworkRequest::ContentLengthHeader, body_.size());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    emit metaDataChanged();
    emit downloadProgress(body_.size(), body_.size());
    // An empty body, as on a redirect, emits no readyRead; finished alone tells the reader the
    // load is over.
    if (!body_.isEmpty())
        emit readyRead();
    // Set before finished() is emitted, so a reader checking isFinished() in its slot sees true.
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
    // The reader gets no bytes of a refused picture, not even ones already read in.
    body_.clear();
    VLOG_WARNING("picture") << why << ": " << url().host();
    setError(code, why);
    // Opened even on refusal, so a read returns -1 through readData() rather than hitting a closed
    // device.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}

void GuardedPictureReply::stopFetch()
{
    // Does nothing once fetch_ is cleared, so deliver(), refuse() and the destructor may each call
    // it.
    if (!fetch_)
        return;
    QNetworkReply* fetch = fetch_;
    fetch_ = nullptr;
    // Disconnected before the abort, so the finished signal that abort emits never reaches
    // onFetched().
    fetch->disconnect(this);
    fetch->abort();
    fetch->deleteLater();
}

void GuardedPictureReply::abort()
{
    // Before the end, this cancels a pending lookup and refuses with OperationCanceledError; after
    // the end, refuse() changes nothing.
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    refuse(OperationCanceledError, QStringLiteral("picture load cancelled"));
}

qint64 GuardedPictureReply::bytesAvailable() const
{
    // The bytes left in body_ plus whatever the base class reports as buffered.
    return body_.size() - readOffset_ + QNetworkReply::bytesAvailable();
}

qint64 GuardedPictureReply::readData(char* data, qint64 maxSize)
{
    // Example: with a 10-byte body, 4 bytes already read and maxSize 100, 6 bytes are copied. The
    // next call finds none left and returns -1 once the reply is done, or 0 before then.
    const qint64 count = qMin(maxSize, body_.size() - readOffset_);
    if (count <= 0)
        return done_ ? -1 : 0;
    memcpy(data, body_.constData() + readOffset_, static_cast<size_t>(count));
    readOffset_ += count;
    return count;
}
