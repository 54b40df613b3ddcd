#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>

class EjabberdFixture;

// A group member on a standard XMPP client (outside_member.py, slixmpp) in
// its own process: commands go in as JSON lines, everything it sees comes
// back as JSON lines (see the script). The process is stopped by its pid
// when the object goes.
class OutsideMember : public QObject
{
    Q_OBJECT
public:
    // declarations: "prefix=namespace" entries for the client's stream header.
    OutsideMember(const EjabberdFixture& server, const QString& userId, const QString& room,
                  const QStringList& declarations = {});
    ~OutsideMember() override;

    // Starts the client and waits until it is in the room.
    bool start();
    void command(const QJsonObject& command);
    // The first event so far or within timeoutMs that matches; empty if none.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 15000);
    // The groupchat message whose body contains text.
    QJsonObject waitForBody(const QString& text, int timeoutMs = 15000);

    // Sends a groupchat message and returns the room's archive id of it (0 on failure).
    quint64 say(const QString& ref, const QString& body, const QString& oobUrl = {});

    QList<QJsonObject> events;

private:
    void readLines();

    QProcess process;
    QStringList arguments;
    QByteArray pending;
    QString nick;
};
