#include "velmoclient/report_impl.h"

#include "velmoclient/report_intake_request.h"
#include "velmoclient/velmo_short_token.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <vllog2/vllog2.h>

namespace {

// The intake takes at most 500 events and 64 KiB per post; form encoding can
// triple the JSON text, so batches stay well below both.
constexpr int kBatchEvents = 100;
constexpr int kBatchBytes = 16 * 1024;

} // namespace

ReportImpl::ReportImpl(QObject* parent)
    : QObject(parent)
    , request_(new ReportIntakeRequest(this))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ReportImpl::flush);
    connect(request_, &ReportIntakeRequest::done, this, &ReportImpl::onBatchDone);
}

ReportImpl::~ReportImpl()
{
    // While the program runs, the batch on its way finishes on its own and
    // the rest goes in one last post; both belong to the shared network
    // manager, which outlives us. Once the application's network is closed
    // nothing more can go out: the post on its way goes with us.
    QNetworkAccessManager* owner = VelmoHttpRequest::network();
    if (!owner) {
        if (!pending_.isEmpty())
            VLOG_INFO("report") << "application ending, " << pending_.size() << " events dropped";
        return;
    }
    request_->disconnect(this);
    request_->setParent(owner);
    connect(request_, &ReportIntakeRequest::done, request_, &QObject::deleteLater);
    const QString token = VelmoShortToken::instance()->getToken();
    while (pending_.size() > inFlight_ && !token.isEmpty()) {
        pending_ = pending_.mid(inFlight_);
        int count = 0;
        const QByteArray batch = takeBatch(count);
        auto* last = new ReportIntakeRequest(owner);
        connect(last, &ReportIntakeRequest::done, last, &QObject::deleteLater);
        last->send(token, batch);
        inFlight_ = count;
    }
}

void ReportImpl::set(const QVariantMap& ext) { ext_ = ext; }

void ReportImpl::addExt(const QVariantMap& ext)
{
    for (auto it = ext.cbegin(); it != ext.cend(); ++it)
        ext_.insert(it.key(), it.value());
}

void ReportImpl::report(const QString& eventCode)
{
    QString version;
    QString uid;
    getReportIdentity(version, uid);
    QJsonObject event{{QStringLiteral("event"), eventCode},
                      {QStringLiteral("ext"), QJsonObject::fromVariantMap(ext_)},
                      {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()},
                      {QStringLiteral("appVersion"), version},
                      {QStringLiteral("uid"), uid}};
    pending_.append(event);
    dropOverflow();
    // While the intake is failing the back-off timer decides; a full batch
    // must not turn retries into a storm.
    if (failures_ == 0 && pending_.size() - inFlight_ >= kBatchEvents)
        timer_.start(0);
    else if (!timer_.isActive())
        timer_.start(flushIntervalMs_);
}

void ReportImpl::setRetryDelaysMs(int firstMs, int maxMs)
{
    retryFirstMs_ = firstMs;
    retryMaxMs_ = maxMs;
}

bool ReportImpl::getReportIdentity(QString& appVersion, QString& userId)
{
    appVersion = QCoreApplication::applicationVersion();
    const VelmoShortToken* token = VelmoShortToken::instance();
    userId = token->isValid() ? token->uid() : QString();
    return true;
}

void ReportImpl::flush()
{
    if (inFlight_ > 0 || pending_.isEmpty())
        return;
    const QString token = VelmoShortToken::instance()->getToken();
    if (token.isEmpty()) {
        // The intake only takes signed posts; wait for a login.
        retryLater();
        return;
    }
    int count = 0;
    const QByteArray batch = takeBatch(count);
    inFlight_ = count;
    request_->send(token, batch);
}

QByteArray ReportImpl::takeBatch(int& count) const
{
    QJsonArray events;
    int bytes = 0;
    for (count = 0; count < pending_.size() && count < kBatchEvents; ++count) {
        const QJsonObject& event = pending_.at(count);
        bytes += QJsonDocument(event).toJson(QJsonDocument::Compact).size();
        if (count > 0 && bytes > kBatchBytes)
            break;
        events.append(event);
    }
    return QJsonDocument(events).toJson(QJsonDocument::Compact);
}

void ReportImpl::onBatchDone(bool accepted)
{
    const int sent = inFlight_;
    inFlight_ = 0;
    if (!accepted) {
        retryLater();
        return;
    }
    failures_ = 0;
    pending_.erase(pending_.begin(), pending_.begin() + sent);
    emit delivered(sent);
    if (!pending_.isEmpty())
        timer_.start(0);
}

void ReportImpl::retryLater()
{
    ++failures_;
    const int shift = qMin(failures_ - 1, 16);
    const qint64 delay = qMin<qint64>(qint64(retryFirstMs_) << shift, retryMaxMs_);
    timer_.start(int(delay));
}

void ReportImpl::dropOverflow()
{
    const int excess = pending_.size() - maxPending_;
    if (excess <= 0)
        return;
    // Never the events of the post on its way: its answer removes them.
    const int first = inFlight_;
    const int dropped = qMin(excess, pending_.size() - first);
    pending_.erase(pending_.begin() + first, pending_.begin() + first + dropped);
    VLOG_WARNING("report") << "analytics queue full, dropped " << dropped << " events";
}
