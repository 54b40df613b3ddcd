#pragma once

#include <QDomElement>
#include <QString>

// The sender's role in a group, as the IM server states it in every group
// message it passes on and archives (devstack/ejabberd/mod_velmo.erl, "Sender's
// role"):
//   <sender xmlns="urn:velmo:sender:0" role="3"/>
// 3 owner, 2 administrator, 1 member, 0 anyone else. The server removes any
// such element the sender wrote, so a genuine message holds exactly one.
// Badges and the moderation menu follow "admin_identity" in the custom data;
// the library writes the stamped role there, whatever the sender claimed.
class SenderRole
{
public:
    static const char* stampNamespace() { return "urn:velmo:sender:0"; }
    static constexpr int kHighestRole = 3;

    // The stamped role; 0 when the message holds no stamp, more than one, or
    // one with a role outside 0..kHighestRole.
    static int fromStanza(const QDomElement& message);

    // cloudCustom with "admin_identity" set to role. Returned unchanged when
    // it already reads as role; custom data that is not a JSON object reads
    // as no role and is kept as it is when role is 0.
    static QString withAdminIdentity(const QString& cloudCustom, int role);
};
