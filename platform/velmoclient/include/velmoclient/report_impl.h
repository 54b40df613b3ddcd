#pragma once

#include "velmoclient/report_base.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

class ReportIntakeRequest;

// Batches events in memory and posts them to the analytics intake. A batch
// that fails stays queued and is retried with growing delays, so events
// survive a short outage of the intake; the queue is bounded and drops its
// oldest events beyond the bound. Nothing here ever waits on the network.
class ReportImpl : public QObject, public ReportBase {
    Q_OBJECT
public:
    explicit ReportImpl(QObject* parent = nullptr);
    // Hands what is still queued to one last best-effort post; once the
    // application's network is closed, drops it.
    ~ReportImpl() override;

    void set(const QVariantMap& ext) override;
    void addExt(const QVariantMap& ext) override;
    void report(const QString& eventCode) override;

    // Sends the next batch now, unless one is already on its way.
    void flush();
    int pendingCount() const { return pending_.size(); }

    void setFlushIntervalMs(int ms) { flushIntervalMs_ = ms; }
    void setRetryDelaysMs(int firstMs, int maxMs);
    void setMaxPending(int events) { maxPending_ = events; }

signals:
    // The intake accepted `count` events.
    void delivered(int count);

protected:
    // Default identity: the application's version and the short token's user.
    bool getReportIdentity(QString& appVersion, QString& userId) override;

private:
    void onBatchDone(bool accepted);
    void retryLater();
    void dropOverflow();
    QByteArray takeBatch(int& count) const;

    QVariantMap ext_;
    QList<QJsonObject> pending_;
    int inFlight_ = 0; // events at the front of pending_ being posted
    int failures_ = 0;
    int flushIntervalMs_ = 2000;
    int retryFirstMs_ = 1000;
    int retryMaxMs_ = 60000;
    int maxPending_ = 10000;
    QTimer timer_;
    ReportIntakeRequest* request_;
};
