/*
 * Turns the <query/> answer of one member-list page into a GroupRoster. fromQuery reads the
 * group's figures from the query's attributes, collects each <member/> child, and then sorts the
 * collected members. only() filters that sorted list by user id.
 */
#include "group_roster.h"

#include <algorithm>

const char* const GroupRoster::kNamespace = "urn:velmo:members:0";

namespace {

// An affiliation other than "owner" or "admin", including an empty one, ranks as a plain member
// (1).
int roleOf(const QString& affiliation)
{
    if (affiliation == QLatin1String("owner"))
        return 3;
    if (affiliation == QLatin1String("admin"))
        return 2;
    return 1;
}

} // namespace

GroupRoster GroupRoster::fromQuery(const QDomElement& query)
{
    GroupRoster roster;
    if (query.isNull())
        return roster;
    roster.ownerId = query.attribute(QStringLiteral("owner"));
    // A missing, non-numeric or negative attribute gives 0.
    roster.online = std::max(0, query.attribute(QStringLiteral("online")).toInt());
    roster.isMutedAll = query.attribute(QStringLiteral("muted_all")) == QLatin1String("true");
    roster.next = std::max(0, query.attribute(QStringLiteral("next")).toInt());
    for (QDomElement e = query.firstChildElement(QStringLiteral("member")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("member"))) {
        Member m;
        // A member with no user id is skipped.
        m.userId = e.attribute(QStringLiteral("user")).left(256);
        if (m.userId.isEmpty())
            continue;
        m.role = roleOf(e.attribute(QStringLiteral("affiliation")));
        m.joinTime = e.attribute(QStringLiteral("since")).toLongLong();
        m.muteEnd = e.attribute(QStringLiteral("mute_until")).toLongLong();
        // -1 (without end) is kept. Anything below it, such as -5, becomes 0 (no mute).
        if (m.muteEnd < -1)
            m.muteEnd = 0;
        m.online = e.attribute(QStringLiteral("online")) == QLatin1String("true");
        roster.list.append(m);
    }
    // A server that answers the whole list in one gives no total.
    bool counted = false;
    // A missing or non-numeric total leaves counted false, so a page of three members reports 3.
    roster.total = std::max(0, query.attribute(QStringLiteral("total")).toInt(&counted));
    if (!counted)
        roster.total = roster.list.size();
    // The server pages in this order already; within a page it is made
    // total here whatever the server sent.
    std::sort(roster.list.begin(), roster.list.end(), [](const Member& a, const Member& b) {
        // The userId tiebreak makes the order fixed even for equal role and join time.
        if (a.role != b.role)
            return a.role > b.role;
        if (a.joinTime != b.joinTime)
            return a.joinTime < b.joinTime;
        return a.userId < b.userId;
    });
    return roster;
}

QList<GroupRoster::Member> GroupRoster::only(const QStringList& ids) const
{
    QList<Member> out;
    for (const Member& m : list) {
        // The output keeps roster order whatever order ids has, and a repeated id adds nothing
        // more.
        if (ids.contains(m.userId))
            out.append(m);
    }
    return out;
}
