/*
 * Fetches users' profiles by vCard query, caches them by user id and runs a callback once every
 * requested id has one. A request for an id already being fetched joins that id's waiter list
 * instead of querying again.
 */
#include "profile_cache.h"

#include "im_codes.h"
#include "iq_channel.h"

#include <QXmppVCardIq.h>

#include <memory>

using namespace imsdk;

namespace {

const int kMaxNickChars = 256;
const int kMaxUrlChars = 2048;

} // namespace

void ProfileCache::ensure(const QStringList& ids, bool force, std::function<void()> then)
{
    // The counter starts at 1 so that then() cannot run before the loop has queued every fetch;
    // the final finishOne() removes that extra count. With nothing to fetch, then() runs before
    // ensure() returns.
    auto remaining = std::make_shared<int>(1);
    auto finishOne = [remaining, then] {
        if (--*remaining == 0 && then)
            then();
    };
    for (const QString& id : ids) {
        if (id.isEmpty() || (!force && isKnown(id)))
            continue;
        ++*remaining;
        const bool inFlight = waiters.contains(id);
        waiters[id].append(finishOne);
        if (inFlight)
            continue;
        QXmppVCardIq request(id + QLatin1Char('@') + session.domain);
        iq.send(request, [this, id](int code, const QDomElement& answer) {
            // A failed query still caches an empty profile marked known, so that user is not asked
            // again unless forced.
            Profile p = code == kOk ? fromVCard(answer) : Profile();
            p.known = true;
            profiles.insert(id, p);
            for (const auto& waiter : waiters.take(id))
                waiter();
        });
    }
    finishOne();
}

ProfileCache::Profile ProfileCache::fromVCard(const QDomElement& iq)
{
    Profile p;
    const QDomElement card = childElement(iq, "vCard", "vcard-temp");
    if (card.isNull())
        return p;
    p.nick = childElement(card, "NICKNAME").text().left(kMaxNickChars);
    p.faceUrl = childElement(childElement(card, "PHOTO"), "EXTVAL").text().left(kMaxUrlChars);
    if (p.faceUrl.isEmpty())
        p.faceUrl = childElement(card, "URL").text().left(kMaxUrlChars);
    p.role = childElement(card, "ROLE").text().trimmed().toInt();
    p.level = childElement(card, "TITLE").text().trimmed().toInt();
    return p;
}

QString ProfileCache::displayName(const QString& id) const
{
    const QString nick = profiles.value(id).nick;
    return nick.isEmpty() ? id : nick;
}
