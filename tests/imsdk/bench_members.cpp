#include "bench_members.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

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
    if (!QTest::qWaitFor([&] { return code != -1; }, 20000) || code != 0)
        return false;
    code = -1;
    client.joinGroup(group, "hello", [&](int r, const QString&, const QByteArray&) { code = r; });
    return QTest::qWaitFor([&] { return code != -1; }, 20000) && code == 0;
}

QString loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : QString("?");
}

} // namespace bench_members
