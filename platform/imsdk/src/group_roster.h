#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

// One page of the member list of a group as the group service keeps it:
// everyone with an affiliation, and muted members (who have none while
// muted), with the time each joined and the end of its mute, and the
// group's figures. Read from the answer to
//   <query xmlns='urn:velmo:members:0' room='group@service' offset='0' limit='100'/>
// and of the following pages, after='next cursor' in place of offset
// (devstack/ejabberd/velmo_members.erl describes the query).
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
    // Members of the whole group, not only of this page.
    int memberCount() const { return total; }
    // The server's cursor for the next page (it names this page's last
    // member, so joins and leaves meanwhile shift nothing); 0 after the last.
    int nextCursor() const { return next; }
    bool mutedAll() const { return isMutedAll; }

private:
    QList<Member> list;
    QString ownerId;
    int online = 0;
    int total = 0;
    int next = 0;
    bool isMutedAll = false;
};
