#pragma once

#include <QString>
#include <QVariantList>

class QSqlDatabase;
class QSqlQuery;

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The service's whole state, kept in SQL (SQLite by default, PostgreSQL for
// several instances) so that any instance can answer any request. Each
// thread gets its own connection because QtSql connections are bound to the
// thread that opened them. Database failures throw std::runtime_error.
class ApiStore {
public:
    struct User {
        int64_t uid = 0;
        std::string name, nickname, avatar, passwordHash;
        int64_t roomId = 0;
        bool hasPhone = false;
    };
    struct Group {
        std::string id, name, profile, icon, inputType;
        int64_t online = 0;
    };
    struct Notice {
        std::string title, content, tag, link;
        int type = 0;
    };
    struct Mute {
        std::string groupId;
        int64_t uid = 0;
        int64_t until = 0; // seconds since the epoch, -1 without end
        std::string nickname, avatar;
    };
    struct LiveRoom {
        int64_t roomId = 0;
        int64_t ownerUid = 0;
        std::string roomName, cover, nickname, avatar;
    };
    struct Video {
        std::string vid, title, cover, stream, high, super, nickname;
        int64_t ownerUid = 0;
    };
    struct Report {
        std::string groupId, msgSeq;
        int reason = 0;
        int64_t reporter = 0;
        int64_t at = 0; // seconds since the epoch
    };

    // database: a file path for SQLite, or "postgresql://user:password@host:port/name".
    explicit ApiStore(const QString& database);
    ~ApiStore();
    ApiStore(const ApiStore&) = delete;
    ApiStore& operator=(const ApiStore&) = delete;

    void createSchema();

    // Runs body as one transaction that no other caller of exclusively()
    // with the same lock name runs beside, on any instance: what body counts
    // is still so when it writes. SQLite takes the database's write lock at
    // the start (one writer at a time anyway); PostgreSQL a transaction-scoped
    // advisory lock on the name. The store's calls inside body join the
    // transaction (body must not call exclusively() again); an exception
    // rolls it back and is passed on.
    void exclusively(const std::string& lockName, const std::function<void()>& body);

    std::optional<User> userByName(const std::string& name);
    std::optional<User> userById(int64_t uid);
    std::optional<Group> group(const std::string& groupId);
    std::vector<Notice> notices(const std::string& groupId);
    // Everything, for provisioning the IM server.
    std::vector<User> users();
    std::vector<std::string> groupIds();

    // 1 member (no row), 2 administrator, 3 owner.
    int roleOf(const std::string& groupId, int64_t uid);
    void setRole(const std::string& groupId, int64_t uid, int role);

    // Seconds between two messages of one member; 0 (no row) when off.
    int slowModeOf(const std::string& groupId);
    void setSlowMode(const std::string& groupId, int seconds);

    void setMute(const std::string& groupId, int64_t uid, int64_t until);
    void removeMute(const std::string& groupId, int64_t uid);
    // 0 when not muted at nowSeconds, -1 without end, else the end.
    int64_t muteUntil(const std::string& groupId, int64_t uid, int64_t nowSeconds);
    std::vector<Mute> activeMutes(const std::string& groupId, int64_t nowSeconds);
    std::vector<Mute> expiredMutes(int64_t nowSeconds);
    // Deletes the mute only while it still has this end, so a sweep never
    // removes a mute that was renewed after the sweep read it. True for the
    // one caller that deleted it, which makes that caller its only lifter.
    bool removeMuteIfUntil(const std::string& groupId, int64_t uid, int64_t until);
    // Puts back a mute a sweep took but could not lift, unless a new one was set since.
    void restoreMute(const std::string& groupId, int64_t uid, int64_t until);

    // Quotas: the count of what the user stored since the window's start and
    // the write are one step, so posts sent together cannot pass the limit.
    // False, with nothing stored, when the new rows would take the count
    // above limit.
    bool addReportWithinQuota(const Report& report, int64_t sinceSeconds, int64_t limit);
    bool addEventsWithinQuota(int64_t uid, const std::vector<std::string>& events, int64_t at, int64_t sinceMs,
                              int64_t limit);
    void addRecall(const std::string& groupId, const std::string& msgSeq, int64_t sender, int64_t by, int64_t at);
    int64_t countRows(const std::string& table);

    // Failed logins, counted under a key (an account name or an address);
    // LoginThrottle checks and adds them within exclusively().
    // Returns the new failure's id.
    int64_t addLoginFailure(const std::string& key, int64_t atMs);
    void removeLoginFailure(int64_t id);
    // The time of the nth most recent failure under key after sinceMs, if there are n.
    std::optional<int64_t> recentLoginFailure(const std::string& key, int n, int64_t sinceMs);
    void clearLoginFailures(const std::string& key);
    void pruneLoginFailures(int64_t olderThanMs);

    // False when this user already used the nonce (a replay).
    bool useNonce(int64_t uid, const std::string& nonce, int64_t nowMs);
    void pruneNonces(int64_t olderThanMs);

    std::optional<LiveRoom> liveRoom(int64_t roomId);
    std::optional<Video> video(const std::string& vid);

    // Seeding.
    void upsertUser(const User& user);
    void upsertGroup(const Group& group);
    void replaceNotices(const std::string& groupId, const std::vector<Notice>& notices);
    void upsertLiveRoom(const LiveRoom& room);
    void upsertVideo(const Video& video);

    // A statement for the store's parts kept in files of their own
    // (moderation_log.cpp): values are bound, never spliced into sql. Joins
    // the transaction of an exclusively() body on this thread.
    QSqlQuery execute(const QString& sql, const QVariantList& values = {});

private:
    QSqlDatabase db();
    QSqlQuery run(const QString& sql, const QVariantList& values = {});

    QString database_;
    QString driver_;
    QString instance_;
    std::mutex namesMutex_;
    std::set<QString> names_;
};
