#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

// The member list of one group as the group service keeps it: everyone with
// an affiliation, and muted members (who have none while muted), with the
// time each joined and the end of its mute. Read from the answer to
//   <query xmlns='urn:velmo:members:0' room='group@service'/>
class GroupRoster
{
public:
    static const char* const kNamespace;

    struct Member
    {
        QString userId;
        int role = 1;           // 1 member, 2 administrator, 3 owner
        qint64 joinTime = 0;    // seconds since the epoch
        qint64 muteEnd = 0;     // 0 none, -1 without end, else seconds since the epoch
        bool online = false;
    };

    // query: the <query/> element of the result; a missing one gives an empty roster.
    static GroupRoster fromQuery(const QDomElement& query);

    // Owners first, then administrators, then members; earlier joins first.
    QList<Member> members() const { return list; }
    // Only the members named in ids, in the roster's order.
    QList<Member> only(const QStringList& ids) const;

    QString owner() const { return ownerId; }
    int onlineCount() const { return online; }
    bool mutedAll() const { return isMutedAll; }

private:
    QList<Member> list;
    QString ownerId;
    int online = 0;
    bool isMutedAll = false;
};
