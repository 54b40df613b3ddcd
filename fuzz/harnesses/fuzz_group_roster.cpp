// The member list the group service answers with (<query xmlns=
// 'urn:velmo:members:0'/>), read the way the IM library reads it.
#include "fuzz_support.h"

#include <group_roster.h>

#include <QDomDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDomDocument document;
    if (!document.setContent(fuzz::bytes(data, size), true))
        return 0;
    const GroupRoster roster = GroupRoster::fromQuery(document.documentElement());
    const QList<GroupRoster::Member> members = roster.members();
    QStringList ids;
    for (int i = 0; i < members.size(); ++i) {
        const GroupRoster::Member& m = members.at(i);
        if (m.userId.isEmpty() || m.userId.size() > 256 || m.role < 1 || m.role > 3 || m.muteEnd < -1)
            std::abort(); // the roster promises clean members
        if (i > 0 && members.at(i - 1).role < m.role)
            std::abort(); // owners, then administrators, then members
        if (i % 2 == 0)
            ids.append(m.userId);
    }
    if (roster.only(ids).size() < ids.size() || roster.onlineCount() < 0)
        std::abort();
    return 0;
}
