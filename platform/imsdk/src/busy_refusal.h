#pragma once

#include <QDomElement>
#include <QString>

#include <optional>

// A server turning a connection away for now, read from its stream error:
//   <stream:error>
//     <resource-constraint xmlns="urn:ietf:params:xml:ns:xmpp-streams"/>
//     <text xmlns="urn:ietf:params:xml:ns:xmpp-streams">too many logins
//       in progress, retry in 4 s</text>
//   </stream:error>
// resource-constraint or policy-violation, with a retry time in its text.
// The same conditions without a time (too many unacked stanzas, say) are
// other faults, handled like any lost connection.
struct BusyRefusal {
    int retrySeconds = 0;

    static std::optional<BusyRefusal> of(const QDomElement& streamError);
    // The wait a text names ("retry in 4 s", "retry after 10 seconds").
    static std::optional<int> retryTimeIn(const QString& text);
};
