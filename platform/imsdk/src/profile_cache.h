#pragma once

#include "im_session.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>

class IqChannel;

// Members' profiles from their vCards (vcard-temp), which the platform
// writes: nickname, picture address, role and level. Read once per user
// unless forced; concurrent readers of one user share one request.
class ProfileCache
{
public:
    struct Profile
    {
        QString nick, faceUrl;
        int level = 0, role = 0;
        bool known = false;
    };

    ProfileCache(ImSession& session, IqChannel& iq) : session(session), iq(iq) {}

    // then() runs once every id has a profile (an empty one if unreadable).
    void ensure(const QStringList& ids, bool force, std::function<void()> then);
    Profile profile(const QString& id) const { return profiles.value(id); }
    bool isKnown(const QString& id) const { return profiles.value(id).known; }
    // The name a standard client shows for a member: its nickname, else its id.
    QString displayName(const QString& id) const;

    // Reads a vCard answer. QXmppVCardIq drops the picture's EXTVAL (the
    // platform stores an address, not image bytes) and the ROLE and TITLE
    // the platform uses for role and level, so the card is read here.
    static Profile fromVCard(const QDomElement& iq);

private:
    ImSession& session;
    IqChannel& iq;
    QHash<QString, Profile> profiles;
    QHash<QString, QList<std::function<void()>>> waiters;
};
