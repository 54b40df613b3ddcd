#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class CleanUpRequest;
class MemberMessagesRequest;
class MessageModel;
class ModerationLogRequest;
class SlowModeRequest;

// What the member card and the moderation log of the window read and ask
// for beyond the room's one-at-a-time moderation: a member's join time and
// mute end as the member list last told them, the member's messages among
// the rows, the clean-up of a member's recent messages, pages of the
// group's moderation log, and the group's slow mode. Results come back through the signals, never
// inside the call that asked.
class MemberModeration : public QObject {
    Q_OBJECT
public:
    MemberModeration(const QString& groupId, MessageModel* messages, QObject* parent = nullptr);

    // From each member-list answer: joinTime in seconds since the epoch;
    // muteUntil 0 none, -1 without end, else its end.
    void rememberMember(const QString& uid, qint64 joinTime, qint64 muteUntil);

    // {"known": bool, "joinTime", "muteUntil"} for uid.
    Q_INVOKABLE QVariantMap facts(const QString& uid) const;
    // The member's messages in the rows, newest first, at most max: maps with
    // msgSeq, msgUniqueId, text (the first line), timeStamp, revoked.
    Q_INVOKABLE QVariantList recentMessages(const QString& uid, int max) const;
    // The member's messages older than the archive id `before` (empty: the
    // newest), from the platform's reading of the IM archive.
    Q_INVOKABLE void requestOlderMessages(const QString& uid, const QString& before);
    // withinSeconds: 600, 3600 or 86400.
    Q_INVOKABLE void cleanUp(const QString& uid, int withinSeconds);
    // before: the id of the last entry read, empty for the newest page.
    Q_INVOKABLE void requestLog(const QString& before);
    // The group's slow mode, seconds between two messages of a member: 0
    // (off), 3, 10, 30 or 60.
    Q_INVOKABLE void setSlowMode(int seconds);

    static constexpr int kLogPageSize = 20;
    static constexpr int kMessagesPageSize = 20;

signals:
    // The member list told something new about uid (after a mute, say).
    void factsChanged(QString uid);
    // count is the number taken back when code is 0.
    void cleanUpFinished(int errorType, int code, QString message, int count);
    void logPage(QVariantList entries, bool more);
    // Maps with msgSeq, text and revoked (false), newest first.
    void olderMessages(QString uid, QVariantList messages, bool more);
    void olderMessagesFailed(QString uid, int errorType, int code, QString message);
    void logFailed(int errorType, int code, QString message);
    // seconds: what setSlowMode asked for; in force when code is 0.
    void slowModeFinished(int errorType, int code, QString message, int seconds);

private:
    struct Facts {
        qint64 joinTime = 0;
        qint64 muteUntil = 0;
    };

    QString groupId_;
    MessageModel* messages_;
    QHash<QString, Facts> facts_;
    CleanUpRequest* cleanUp_ = nullptr;
    ModerationLogRequest* log_ = nullptr;
    MemberMessagesRequest* older_ = nullptr;
    SlowModeRequest* slowMode_ = nullptr;
    int askedSlowMode_ = 0;
    QString olderUid_;
    int lastCount_ = 0;
};
