/*
 * Helpers shared by the IM library benchmarks. textMessage and textsOf convert between a plain
 * text and the library's message JSON. loginAndJoin blocks by running the event loop through
 * QTest::qWaitFor, so it needs a live QCoreApplication and must be called before any figure is
 * taken. startServerForLibrary starts the fixture, writes its environment file and loads it into
 * ApiManager, in that order.
 */
#include "bench_members.h"

#include "ejabberd_fixture.h"

#include <velmoclient/api_manager.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>

namespace bench_members {

QByteArray textMessage(const QString& text)
{
    const QJsonObject m{{"message_elem_array", QJsonArray{QJsonObject{{"elem_type", 0}, {"text_elem_content", text}}}}};
    return QJsonDocument(m).toJson(QJsonDocument::Compact);
}

QStringList textsOf(const QByteArray& json)
{
    QStringList texts;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
        texts << v.toObject().value("message_elem_array").toArray().at(0).toObject()
                     .value("text_elem_content").toString();
    return texts;
}

bool loginAndJoin(ImClient& client, const QString& user, const QString& sig, const QString& group)
{
    int code = -1;
    client.login(user, sig, [&](int r, const QString&, const QByteArray&) { code = r; });
    // -1 marks "not answered yet", so a completion that reported -1 itself would read as no
    // answer; the join is only tried after a login answered 0.
    if (!QTest::qWaitFor([&] { return code != -1; }, 20000) || code != 0)
        return false;
    code = -1;
    client.joinGroup(group, "hello", [&](int r, const QString&, const QByteArray&) { code = r; });
    return QTest::qWaitFor([&] { return code != -1; }, 20000) && code == 0;
}

QString loadAverage()
{
    QFile file("/proc/loadavg");
    // Keeps the first three space-separated fields of /proc/loadavg; gives "?" where that file
    // cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : QString("?");
}

int argument(const QStringList& args, const char* name, int fallback)
{
    const int at = args.indexOf(QLatin1String(name));
    // at > 0 skips the program name at index 0. A name given last, with no value after it, falls
    // back. A value that is not a number gives 0 from toInt, not the fallback.
    return at > 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

bool startServerForLibrary(EjabberdFixture& server, const QString& iniPath, quint64 appId)
{
    if (!server.start()) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.errorString()));
        return false;
    }
    server.writeEnvironmentFile(iniPath, appId);
    ApiManager::getInstance()->loadFile(iniPath);
    return true;
}

} // namespace bench_members
