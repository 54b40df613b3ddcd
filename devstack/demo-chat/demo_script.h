#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QRandomGenerator;

// What the played members say. Emoticons are "[name]" tokens of the local
// catalogue, links point at seeded live rooms and videos on the
// environment's hosts, so the window shows pictures and cards.
class DemoScript {
public:
    struct Member {
        QString name;    // seeded user name
        int role = 1;    // the group role the member holds in the seed (1 member, 2 administrator)
    };

    struct Line {
        QString member;
        QString text;
        QStringList atUsers; // user ids the line mentions
    };

    // liveRoomHost and videoHost as the environment names them.
    DemoScript(const QString& liveRoomHost, const QString& videoHost);

    // The members the tool may play, less `except`.
    static QList<Member> cast(const QStringList& except);
    static int roleOf(const QString& name);

    // The opening conversation, in order. Lines of excepted members are
    // left out.
    QList<Line> history(const QStringList& except) const;
    // A line for a live message, said by one of `members`.
    Line liveLine(const QList<Member>& members, QRandomGenerator& random) const;

    // Line `number` (from 1) of a flood: "#<number> " and a text of 20-80
    // characters, every few lines with an emoticon, a link to a seeded room
    // or video, or Latin words long enough to wrap. The same number always
    // gives the same line, so runs compare.
    Line floodLine(int number, const QList<Member>& members) const;
    // The prefix that names a flood line.
    static QString floodTag(int number);

    // The IM message of one line, as the chat room itself would send it.
    static QJsonObject message(const Line& line, int role, const QString& roomId, qint64 nowMs);

private:
    QString liveRoomLink(const QString& roomId) const;
    QString videoLink(const QString& vid) const;

    QString liveRoomHost_;
    QString videoHost_;
};
