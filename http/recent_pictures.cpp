/*
 * Keeps picture bodies in a hash keyed by the fully encoded address, beside a list in the order
 * they were kept, so eviction by size and expiry by age both take from the list's front. find
 * purges expired entries before it looks; keep makes room by dropping the oldest. Reading an entry
 * does not move it in that order.
 */
#include "http/recent_pictures.h"

namespace {

QString keyOf(const QUrl& address)
{
    return address.toString(QUrl::FullyEncoded);
}

} // namespace

RecentPictures::RecentPictures(qint64 maxBytes, qint64 lifetimeMs)
    : maxBytes_(maxBytes)
    , lifetimeMs_(lifetimeMs)
{
    clock_.start();
}

std::optional<RecentPictures::Picture> RecentPictures::find(const QUrl& address)
{
    dropExpired();
    const auto it = entries_.constFind(keyOf(address));
    if (it == entries_.constEnd())
        return std::nullopt;
    return it->picture;
}

void RecentPictures::keep(const QUrl& address, const QByteArray& body, const QVariant& contentType)
{
    // With the default 4 MiB bound, a body above 1 MiB is refused, as is an empty one.
    if (body.isEmpty() || body.size() > maxBytes_ / 4)
        return;
    const QString key = keyOf(address);
    forget(key);
    while (!order_.isEmpty() && bytes_ + body.size() > maxBytes_)
        forget(order_.first());
    entries_.insert(key, Entry{Picture{body, contentType}, clock_.elapsed()});
    order_.append(key);
    bytes_ += body.size();
}

bool RecentPictures::takeOrphan()
{
    if (orphans_ >= kMaxOrphanedDownloads)
        return false;
    ++orphans_;
    return true;
}

void RecentPictures::forget(const QString& key)
{
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    bytes_ -= it->picture.body.size();
    entries_.erase(it);
    order_.removeOne(key);
}

void RecentPictures::dropExpired()
{
    const qint64 now = clock_.elapsed();
    while (!order_.isEmpty() && now - entries_.value(order_.first()).keptAtMs >= lifetimeMs_)
        forget(order_.first());
}
