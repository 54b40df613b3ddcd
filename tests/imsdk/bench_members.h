#pragma once

#include "im_client.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class EjabberdFixture;

// What the IM library benchmarks share: plain text messages in the library's
// JSON shape, and members logged in and joined, blocking.
namespace bench_members {

// A message of one text element, as the library sends it.
QByteArray textMessage(const QString& text);
// The texts of a new-message listener's JSON array, in order.
QStringList textsOf(const QByteArray& json);
// Logs `client` in as `user` with `sig` and joins `group`; false when either
// is refused or unanswered within 20 s.
bool loginAndJoin(ImClient& client, const QString& user, const QString& sig, const QString& group);
// The machine's load average over 1, 5 and 15 minutes, as printed beside
// every figure.
QString loadAverage();
// The number after `name` on the command line, else `fallback`.
int argument(const QStringList& args, const char* name, int fallback);
// Starts `server` and points the library at it for application appId
// through an environment file at `iniPath`; false (said on stderr) when the
// server did not start.
bool startServerForLibrary(EjabberdFixture& server, const QString& iniPath, quint64 appId);

} // namespace bench_members
