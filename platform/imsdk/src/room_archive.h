#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>

// One message of a group as the library knows it, whether seen live or read
// from the server's archive.
struct ArchivedMessage
{
    quint64 id = 0;        // the server's archive id: microseconds since the epoch
    QString sender;        // user id (the room nick); empty for the room itself
    QString msgId;         // the id the sender gave its stanza
    qint64 clientTime = 0; // the sender's clock, seconds
    QJsonArray elems;
    QJsonArray atUsers;
    QString cloudCustom;
};

// What the library has read of one group's archive. The archive is read from
// the newest message backwards; everything from the newest down to oldest()
// is known ("covered"), so take-backs, which are archived after the message
// they take back, are always seen before their target.
//
// Memory is bounded: past maxMessages the oldest messages are forgotten and
// coverage shrinks to what is kept, so a later request below it reads the
// server's archive again (take-backs archived below the kept range go too;
// they come back with that read, since each lies above its target).
class RoomArchive
{
public:
    // As many as a window keeps in its list (MessageModel::kDefaultWindowRows):
    // older pages are read again.
    static constexpr int kDefaultMaxMessages = 500;

    explicit RoomArchive(int maxMessages = kDefaultMaxMessages) : maxMessages(maxMessages) {}

    void add(const ArchivedMessage& message);
    int size() const { return messages.size(); }
    int retractionCount() const { return retractions.size(); }
    const ArchivedMessage* find(quint64 id) const;

    // A take-back of `target`, sent by `by` with archive id `at`. Whether it
    // counts is decided when the target is known (isRevoked).
    void addRetraction(quint64 target, const QString& by, quint64 at);
    // trusted: who may take back anything (the service, the room itself).
    bool isRevoked(const ArchivedMessage& message, const QStringList& trusted, qint64 windowSeconds) const;

    bool covers(quint64 id) const { return valid && (complete || id >= oldest); }
    bool isComplete() const { return valid && complete; }
    bool isValid() const { return valid; }
    quint64 oldestCovered() const { return valid ? oldest : 0; }
    void extendCoverage(quint64 oldestSeen, bool reachedStart);
    // Forgets coverage (not the messages) when live updates may have been missed.
    void invalidate();

    // Up to count messages below anchor (at or below with inclusive), newest
    // first; anchor 0 means from the newest.
    QList<ArchivedMessage> below(quint64 anchor, bool inclusive, int count) const;

private:
    struct Retraction
    {
        QString by;
        quint64 at = 0;
    };
    void forgetOldest();

    int maxMessages;
    QMap<quint64, ArchivedMessage> messages;
    QMultiHash<quint64, Retraction> retractions;
    bool valid = false;
    bool complete = false;
    quint64 oldest = 0;
};
