/*
 * Holds the process-wide short token as the map the server sent and reads token, uid and expiry
 * from that map on each call; set() replaces the whole map.
 */
#include "velmoclient/velmo_short_token.h"

#include <vllog2/vllog2.h>

#include <QDateTime>

VelmoShortToken* VelmoShortToken::instance()
{
    static VelmoShortToken token;
    return &token;
}

// The token is a credential: only the user id and expiry are ever logged.
void VelmoShortToken::set(const QVariantMap& map)
{
    map_ = map;
    VLOG_INFO("token") << "short token received for uid " << uid() << ", expires at " << expire()
                       << (isValid() ? "" : " (not valid)");
}

QVariantMap VelmoShortToken::map() const
{
    return map_;
}

bool VelmoShortToken::isValid() const
{
    if (getToken().isEmpty())
        return false;
    // expire is in seconds; a missing or non-numeric value reads as 0, so such a token counts as
    // expired, and an expiry equal to now is already invalid.
    const qint64 expiry = expire();
    return expiry > QDateTime::currentSecsSinceEpoch();
}

QString VelmoShortToken::getToken() const
{
    return map_.value(QStringLiteral("token")).toString();
}

QString VelmoShortToken::uid() const
{
    return map_.value(QStringLiteral("uid")).toString();
}

qint64 VelmoShortToken::expire() const
{
    bool ok = false;
    const qint64 value = map_.value(QStringLiteral("expire")).toLongLong(&ok);
    return ok ? value : 0;
}

void VelmoShortToken::clear()
{
    map_.clear();
}
