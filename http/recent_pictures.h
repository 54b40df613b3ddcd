#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// Pictures the window fetched in the last minute, by address. A busy room
// shows the same card cover or avatar in row after row, and during a flood
// each row is often gone before its picture arrives: the next row takes the
// picture from here instead of downloading it again.
//
// Only pictures that passed every check of a download are kept. The store is
// bounded by bytes (oldest out first) and by age; a picture over a quarter
// of the bound is not kept. It also counts the downloads that carry on for
// it after their reader is gone, so that those stay few.
class RecentPictures
{
public:
    struct Picture {
        QByteArray body;
        QVariant contentType;
    };

    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    static constexpr qint64 kLifetimeMs = 60000;
    static constexpr int kMaxOrphanedDownloads = 8;

    explicit RecentPictures(qint64 maxBytes = kMaxBytes, qint64 lifetimeMs = kLifetimeMs);

    std::optional<Picture> find(const QUrl& address);
    void keep(const QUrl& address, const QByteArray& body, const QVariant& contentType);
    bool remembers(const QUrl& address) { return find(address).has_value(); }
    qint64 bytes() const { return bytes_; }

    // A download whose reader is gone may finish for the store while fewer
    // than kMaxOrphanedDownloads do; takeOrphan() says whether this one may.
    bool takeOrphan();
    void orphanDone() { --orphans_; }

private:
    struct Entry {
        Picture picture;
        qint64 keptAtMs = 0;
    };
    void forget(const QString& key);
    void dropExpired();

    qint64 maxBytes_;
    qint64 lifetimeMs_;
    QElapsedTimer clock_;
    QHash<QString, Entry> entries_;
    QList<QString> order_; // oldest first
    qint64 bytes_ = 0;
    int orphans_ = 0;
};
