#include "api_store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <stdexcept>

namespace {

// Any fixed number; it names the lock that serialises schema creation.
constexpr qint64 kSchemaLock = 0x76656c6d6f;
// Any fixed number: the class of the advisory locks exclusively() takes, so
// that they never meet other locks of the same database.
constexpr int kExclusiveLockClass = 0x766d;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string s(const QVariant& value)
{
    return value.toString().toStdString();
}

} // namespace

ApiStore::ApiStore(const QString& database)
    : database_(database)
    , driver_(database.startsWith("postgresql://") || database.startsWith("postgres://") ? "QPSQL" : "QSQLITE")
    , instance_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

ApiStore::~ApiStore()
{
    std::lock_guard<std::mutex> lock(namesMutex_);
    for (const QString& name : names_)
        QSqlDatabase::removeDatabase(name);
}

QSqlDatabase ApiStore::db()
{
    const QString name = "velmo-api-" + instance_ + "-"
        + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(driver_, name);
    if (driver_ == "QPSQL") {
        const QUrl url(database_);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(url.path().mid(1));
    } else {
        db.setDatabaseName(database_);
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
    }
    {
        std::lock_guard<std::mutex> lock(namesMutex_);
        names_.insert(name);
    }
    if (!db.open())
        throw std::runtime_error("cannot open database: " + db.lastError().text().toStdString());
    // With WAL, NORMAL still survives a process crash; it skips an fsync per commit.
    if (driver_ == "QSQLITE")
        QSqlQuery(db).exec("PRAGMA synchronous=NORMAL");
    // Keeps "already exists, skipping" notices of every start out of the log.
    else
        QSqlQuery(db).exec("SET client_min_messages TO WARNING");
    return db;
}

QSqlQuery ApiStore::run(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db());
    // PostgreSQL cannot prepare schema statements, and statements without
    // values gain nothing from preparing.
    if (values.isEmpty()) {
        if (!query.exec(sql))
            throw std::runtime_error("SQL failed: " + query.lastError().text().toStdString());
        return query;
    }
    if (!query.prepare(sql))
        throw std::runtime_error("SQL prepare failed: " + query.lastError().text().toStdString());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw std::runtime_error("SQL failed: " + query.lastError().text().toStdString());
    return query;
}

QSqlQuery ApiStore::execute(const QString& sql, const QVariantList& values)
{
    return run(sql, values);
}

void ApiStore::createSchema()
{
    const bool pg = driver_ == "QPSQL";
    const QString serial = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    if (!pg)
        run("PRAGMA journal_mode=WAL");
    const QStringList statements = {
        "CREATE TABLE IF NOT EXISTS users (uid BIGINT PRIMARY KEY, name TEXT UNIQUE NOT NULL, "
        "nickname TEXT NOT NULL, avatar TEXT NOT NULL, password_hash TEXT NOT NULL, "
        "room_id BIGINT NOT NULL, has_phone INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS groups_ (group_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "profile TEXT NOT NULL, icon TEXT NOT NULL, input_type TEXT NOT NULL, online BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS notices (id " + serial + ", group_id TEXT NOT NULL, title TEXT NOT NULL, "
        "content TEXT NOT NULL, tag TEXT NOT NULL, type INTEGER NOT NULL, link TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS roles (group_id TEXT NOT NULL, uid BIGINT NOT NULL, role INTEGER NOT NULL, "
        "PRIMARY KEY (group_id, uid))",
        "CREATE TABLE IF NOT EXISTS slow_modes (group_id TEXT PRIMARY KEY, seconds INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS mutes (group_id TEXT NOT NULL, uid BIGINT NOT NULL, until BIGINT NOT NULL, "
        "PRIMARY KEY (group_id, uid))",
        "CREATE TABLE IF NOT EXISTS reports (id " + serial + ", group_id TEXT NOT NULL, msg_seq TEXT NOT NULL, "
        "reason INTEGER NOT NULL, reporter BIGINT NOT NULL, at BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS recalls (id " + serial + ", group_id TEXT NOT NULL, msg_seq TEXT NOT NULL, "
        "sender BIGINT NOT NULL, by_uid BIGINT NOT NULL, at BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS events (id " + serial + ", uid BIGINT NOT NULL, at BIGINT NOT NULL, "
        "event TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS nonces (uid BIGINT NOT NULL, nonce TEXT NOT NULL, at BIGINT NOT NULL, "
        "PRIMARY KEY (uid, nonce))",
        "CREATE TABLE IF NOT EXISTS live_rooms (room_id BIGINT PRIMARY KEY, owner_uid BIGINT NOT NULL, "
        "room_name TEXT NOT NULL, cover TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS videos (vid TEXT PRIMARY KEY, owner_uid BIGINT NOT NULL, title TEXT NOT NULL, "
        "cover TEXT NOT NULL, stream TEXT NOT NULL, high TEXT NOT NULL, super TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS login_failures (id " + serial + ", subject TEXT NOT NULL, at BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS moderation_log (id " + serial + ", group_id TEXT NOT NULL, "
        "actor BIGINT NOT NULL, target BIGINT NOT NULL, action TEXT NOT NULL, detail TEXT NOT NULL, "
        "at BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS moderation_log_group_id ON moderation_log (group_id, id)",
        "CREATE INDEX IF NOT EXISTS recalls_group_seq ON recalls (group_id, msg_seq)",
        "CREATE INDEX IF NOT EXISTS mutes_until ON mutes (until)",
        "CREATE INDEX IF NOT EXISTS login_failures_subject_at ON login_failures (subject, at)",
        "CREATE INDEX IF NOT EXISTS events_uid_at ON events (uid, at)",
        "CREATE INDEX IF NOT EXISTS reports_reporter_at ON reports (reporter, at)",
        "CREATE INDEX IF NOT EXISTS nonces_at ON nonces (at)",
    };
    if (!pg) {
        for (const QString& statement : statements)
            run(statement);
        return;
    }
    // Instances starting together on an empty database would otherwise race
    // in "IF NOT EXISTS" and fail on each other's new tables.
    QSqlDatabase connection = db();
    connection.transaction();
    try {
        run("SELECT pg_advisory_xact_lock(" + QString::number(kSchemaLock) + ")");
        for (const QString& statement : statements)
            run(statement);
    } catch (...) {
        connection.rollback();
        throw;
    }
    if (!connection.commit())
        throw std::runtime_error("schema commit failed: " + connection.lastError().text().toStdString());
}

void ApiStore::exclusively(const std::string& lockName, const std::function<void()>& body)
{
    const bool pg = driver_ == "QPSQL";
    QSqlDatabase connection = db();
    // A deferred SQLite transaction that reads first and writes later can
    // find its snapshot outdated at the write and fail at once; IMMEDIATE
    // waits for the write lock up front, under the busy timeout.
    if (pg) {
        if (!connection.transaction())
            throw std::runtime_error("BEGIN failed: " + connection.lastError().text().toStdString());
    } else {
        run("BEGIN IMMEDIATE");
    }
    try {
        if (pg)
            run("SELECT pg_advisory_xact_lock(" + QString::number(kExclusiveLockClass) + ", hashtext(?))",
                {q(lockName)});
        body();
    } catch (...) {
        if (pg)
            connection.rollback();
        else
            QSqlQuery(connection).exec("ROLLBACK");
        throw;
    }
    if (pg ? !connection.commit() : !QSqlQuery(connection).exec("COMMIT"))
        throw std::runtime_error("commit failed: " + connection.lastError().text().toStdString());
}

namespace {

ApiStore::User userFrom(const QSqlQuery& query)
{
    ApiStore::User user;
    user.uid = query.value(0).toLongLong();
    user.name = s(query.value(1));
    user.nickname = s(query.value(2));
    user.avatar = s(query.value(3));
    user.passwordHash = s(query.value(4));
    user.roomId = query.value(5).toLongLong();
    user.hasPhone = query.value(6).toInt() != 0;
    return user;
}

const char kUserColumns[] = "SELECT uid, name, nickname, avatar, password_hash, room_id, has_phone FROM users ";

} // namespace

std::optional<ApiStore::User> ApiStore::userByName(const std::string& name)
{
    QSqlQuery query = run(QString(kUserColumns) + "WHERE name = ?", {q(name)});
    if (!query.next())
        return std::nullopt;
    return userFrom(query);
}

std::optional<ApiStore::User> ApiStore::userById(int64_t uid)
{
    QSqlQuery query = run(QString(kUserColumns) + "WHERE uid = ?", {qint64(uid)});
    if (!query.next())
        return std::nullopt;
    return userFrom(query);
}

std::optional<ApiStore::Group> ApiStore::group(const std::string& groupId)
{
    QSqlQuery query = run("SELECT group_id, name, profile, icon, input_type, online FROM groups_ WHERE group_id = ?",
                          {q(groupId)});
    if (!query.next())
        return std::nullopt;
    return Group{s(query.value(0)), s(query.value(1)), s(query.value(2)), s(query.value(3)),
                 s(query.value(4)), query.value(5).toLongLong()};
}

std::vector<ApiStore::User> ApiStore::users()
{
    QSqlQuery query = run(QString(kUserColumns) + "ORDER BY uid");
    std::vector<User> out;
    while (query.next())
        out.push_back(userFrom(query));
    return out;
}

std::vector<std::string> ApiStore::groupIds()
{
    QSqlQuery query = run("SELECT group_id FROM groups_ ORDER BY group_id");
    std::vector<std::string> out;
    while (query.next())
        out.push_back(s(query.value(0)));
    return out;
}

std::vector<ApiStore::Notice> ApiStore::notices(const std::string& groupId)
{
    QSqlQuery query = run("SELECT title, content, tag, link, type FROM notices WHERE group_id = ? ORDER BY id",
                          {q(groupId)});
    std::vector<Notice> out;
    while (query.next())
        out.push_back({s(query.value(0)), s(query.value(1)), s(query.value(2)), s(query.value(3)),
                       query.value(4).toInt()});
    return out;
}

int ApiStore::roleOf(const std::string& groupId, int64_t uid)
{
    QSqlQuery query = run("SELECT role FROM roles WHERE group_id = ? AND uid = ?", {q(groupId), qint64(uid)});
    return query.next() ? query.value(0).toInt() : 1;
}

void ApiStore::setRole(const std::string& groupId, int64_t uid, int role)
{
    if (role <= 1) {
        run("DELETE FROM roles WHERE group_id = ? AND uid = ?", {q(groupId), qint64(uid)});
        return;
    }
    run("INSERT INTO roles (group_id, uid, role) VALUES (?, ?, ?) "
        "ON CONFLICT (group_id, uid) DO UPDATE SET role = excluded.role",
        {q(groupId), qint64(uid), role});
}

void ApiStore::setMute(const std::string& groupId, int64_t uid, int64_t until)
{
    run("INSERT INTO mutes (group_id, uid, until) VALUES (?, ?, ?) "
        "ON CONFLICT (group_id, uid) DO UPDATE SET until = excluded.until",
        {q(groupId), qint64(uid), qint64(until)});
}

void ApiStore::removeMute(const std::string& groupId, int64_t uid)
{
    run("DELETE FROM mutes WHERE group_id = ? AND uid = ?", {q(groupId), qint64(uid)});
}

int ApiStore::slowModeOf(const std::string& groupId)
{
    QSqlQuery query = run("SELECT seconds FROM slow_modes WHERE group_id = ?", {q(groupId)});
    return query.next() ? query.value(0).toInt() : 0;
}

void ApiStore::setSlowMode(const std::string& groupId, int seconds)
{
    run("INSERT INTO slow_modes (group_id, seconds) VALUES (?, ?) "
        "ON CONFLICT (group_id) DO UPDATE SET seconds = excluded.seconds",
        {q(groupId), seconds});
}

int64_t ApiStore::muteUntil(const std::string& groupId, int64_t uid, int64_t nowSeconds)
{
    QSqlQuery query = run("SELECT until FROM mutes WHERE group_id = ? AND uid = ? AND (until = -1 OR until > ?)",
                          {q(groupId), qint64(uid), qint64(nowSeconds)});
    return query.next() ? query.value(0).toLongLong() : 0;
}

std::vector<ApiStore::Mute> ApiStore::activeMutes(const std::string& groupId, int64_t nowSeconds)
{
    QSqlQuery query = run("SELECT m.group_id, m.uid, m.until, COALESCE(u.nickname, ''), COALESCE(u.avatar, '') "
                          "FROM mutes m LEFT JOIN users u ON u.uid = m.uid "
                          "WHERE m.group_id = ? AND (m.until = -1 OR m.until > ?) ORDER BY m.uid",
                          {q(groupId), qint64(nowSeconds)});
    std::vector<Mute> out;
    while (query.next())
        out.push_back({s(query.value(0)), query.value(1).toLongLong(), query.value(2).toLongLong(),
                       s(query.value(3)), s(query.value(4))});
    return out;
}

std::vector<ApiStore::Mute> ApiStore::expiredMutes(int64_t nowSeconds)
{
    QSqlQuery query = run("SELECT group_id, uid, until FROM mutes WHERE until <> -1 AND until <= ?",
                          {qint64(nowSeconds)});
    std::vector<Mute> out;
    while (query.next())
        out.push_back({s(query.value(0)), query.value(1).toLongLong(), query.value(2).toLongLong(), {}, {}});
    return out;
}

bool ApiStore::removeMuteIfUntil(const std::string& groupId, int64_t uid, int64_t until)
{
    return run("DELETE FROM mutes WHERE group_id = ? AND uid = ? AND until = ?",
               {q(groupId), qint64(uid), qint64(until)})
               .numRowsAffected()
        == 1;
}

void ApiStore::restoreMute(const std::string& groupId, int64_t uid, int64_t until)
{
    run("INSERT INTO mutes (group_id, uid, until) VALUES (?, ?, ?) ON CONFLICT (group_id, uid) DO NOTHING",
        {q(groupId), qint64(uid), qint64(until)});
}

bool ApiStore::addReportWithinQuota(const Report& report, int64_t sinceSeconds, int64_t limit)
{
    bool added = false;
    exclusively("reports:" + std::to_string(report.reporter), [&] {
        QSqlQuery filed = run("SELECT COUNT(*) FROM reports WHERE reporter = ? AND at >= ?",
                              {qint64(report.reporter), qint64(sinceSeconds)});
        if (!filed.next() || filed.value(0).toLongLong() >= limit)
            return;
        run("INSERT INTO reports (group_id, msg_seq, reason, reporter, at) VALUES (?, ?, ?, ?, ?)",
            {q(report.groupId), q(report.msgSeq), report.reason, qint64(report.reporter), qint64(report.at)});
        added = true;
    });
    return added;
}

void ApiStore::addRecall(const std::string& groupId, const std::string& msgSeq, int64_t sender, int64_t by,
                         int64_t at)
{
    run("INSERT INTO recalls (group_id, msg_seq, sender, by_uid, at) VALUES (?, ?, ?, ?, ?)",
        {q(groupId), q(msgSeq), qint64(sender), qint64(by), qint64(at)});
}

int64_t ApiStore::countRows(const std::string& table)
{
    static const std::set<std::string> known = {"reports", "recalls", "events", "mutes", "roles", "nonces",
                                                "login_failures", "moderation_log"};
    if (!known.count(table))
        throw std::runtime_error("unknown table");
    QSqlQuery query = run("SELECT COUNT(*) FROM " + q(table));
    return query.next() ? query.value(0).toLongLong() : 0;
}

bool ApiStore::addEventsWithinQuota(int64_t uid, const std::vector<std::string>& events, int64_t at,
                                    int64_t sinceMs, int64_t limit)
{
    bool added = false;
    exclusively("events:" + std::to_string(uid), [&] {
        QSqlQuery sent = run("SELECT COUNT(*) FROM events WHERE uid = ? AND at >= ?", {qint64(uid), qint64(sinceMs)});
        if (!sent.next() || sent.value(0).toLongLong() + static_cast<int64_t>(events.size()) > limit)
            return;
        for (const std::string& event : events)
            run("INSERT INTO events (uid, at, event) VALUES (?, ?, ?)", {qint64(uid), qint64(at), q(event)});
        added = true;
    });
    return added;
}

int64_t ApiStore::addLoginFailure(const std::string& key, int64_t atMs)
{
    QSqlQuery query = run("INSERT INTO login_failures (subject, at) VALUES (?, ?) RETURNING id", {q(key), qint64(atMs)});
    if (!query.next())
        throw std::runtime_error("no id for the new login failure");
    return query.value(0).toLongLong();
}

void ApiStore::removeLoginFailure(int64_t id)
{
    run("DELETE FROM login_failures WHERE id = ?", {qint64(id)});
}

std::optional<int64_t> ApiStore::recentLoginFailure(const std::string& key, int n, int64_t sinceMs)
{
    QSqlQuery query = run("SELECT at FROM login_failures WHERE subject = ? AND at > ? "
                          "ORDER BY at DESC LIMIT 1 OFFSET ?",
                          {q(key), qint64(sinceMs), qMax(n - 1, 0)});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

void ApiStore::clearLoginFailures(const std::string& key)
{
    run("DELETE FROM login_failures WHERE subject = ?", {q(key)});
}

void ApiStore::pruneLoginFailures(int64_t olderThanMs)
{
    run("DELETE FROM login_failures WHERE at < ?", {qint64(olderThanMs)});
}

bool ApiStore::useNonce(int64_t uid, const std::string& nonce, int64_t nowMs)
{
    QSqlQuery query(db());
    query.prepare("INSERT INTO nonces (uid, nonce, at) VALUES (?, ?, ?) ON CONFLICT (uid, nonce) DO NOTHING");
    query.addBindValue(qint64(uid));
    query.addBindValue(q(nonce));
    query.addBindValue(qint64(nowMs));
    if (!query.exec())
        throw std::runtime_error("SQL failed: " + query.lastError().text().toStdString());
    return query.numRowsAffected() == 1;
}

void ApiStore::pruneNonces(int64_t olderThanMs)
{
    run("DELETE FROM nonces WHERE at < ?", {qint64(olderThanMs)});
}

std::optional<ApiStore::LiveRoom> ApiStore::liveRoom(int64_t roomId)
{
    QSqlQuery query = run("SELECT r.room_id, r.owner_uid, r.room_name, r.cover, COALESCE(u.nickname, ''), "
                          "COALESCE(u.avatar, '') FROM live_rooms r LEFT JOIN users u ON u.uid = r.owner_uid "
                          "WHERE r.room_id = ?",
                          {qint64(roomId)});
    if (!query.next())
        return std::nullopt;
    return LiveRoom{query.value(0).toLongLong(), query.value(1).toLongLong(), s(query.value(2)),
                    s(query.value(3)), s(query.value(4)), s(query.value(5))};
}

std::optional<ApiStore::Video> ApiStore::video(const std::string& vid)
{
    QSqlQuery query = run("SELECT v.vid, v.title, v.cover, v.stream, v.high, v.super, COALESCE(u.nickname, ''), "
                          "v.owner_uid FROM videos v LEFT JOIN users u ON u.uid = v.owner_uid WHERE v.vid = ?",
                          {q(vid)});
    if (!query.next())
        return std::nullopt;
    return Video{s(query.value(0)), s(query.value(1)), s(query.value(2)), s(query.value(3)), s(query.value(4)),
                 s(query.value(5)), s(query.value(6)), query.value(7).toLongLong()};
}

void ApiStore::upsertUser(const User& user)
{
    run("INSERT INTO users (uid, name, nickname, avatar, password_hash, room_id, has_phone) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uid) DO UPDATE SET name = excluded.name, "
        "nickname = excluded.nickname, avatar = excluded.avatar, password_hash = excluded.password_hash, "
        "room_id = excluded.room_id, has_phone = excluded.has_phone",
        {qint64(user.uid), q(user.name), q(user.nickname), q(user.avatar), q(user.passwordHash),
         qint64(user.roomId), user.hasPhone ? 1 : 0});
}

void ApiStore::upsertGroup(const Group& group)
{
    run("INSERT INTO groups_ (group_id, name, profile, icon, input_type, online) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (group_id) DO UPDATE SET name = excluded.name, profile = excluded.profile, "
        "icon = excluded.icon, input_type = excluded.input_type, online = excluded.online",
        {q(group.id), q(group.name), q(group.profile), q(group.icon), q(group.inputType), qint64(group.online)});
}

void ApiStore::replaceNotices(const std::string& groupId, const std::vector<Notice>& notices)
{
    // One transaction, so that other instances never read a group without notices.
    QSqlDatabase connection = db();
    connection.transaction();
    try {
        run("DELETE FROM notices WHERE group_id = ?", {q(groupId)});
        for (const Notice& notice : notices)
            run("INSERT INTO notices (group_id, title, content, tag, type, link) VALUES (?, ?, ?, ?, ?, ?)",
                {q(groupId), q(notice.title), q(notice.content), q(notice.tag), notice.type, q(notice.link)});
    } catch (...) {
        connection.rollback();
        throw;
    }
    connection.commit();
}

void ApiStore::upsertLiveRoom(const LiveRoom& room)
{
    run("INSERT INTO live_rooms (room_id, owner_uid, room_name, cover) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (room_id) DO UPDATE SET owner_uid = excluded.owner_uid, room_name = excluded.room_name, "
        "cover = excluded.cover",
        {qint64(room.roomId), qint64(room.ownerUid), q(room.roomName), q(room.cover)});
}

void ApiStore::upsertVideo(const Video& video)
{
    run("INSERT INTO videos (vid, owner_uid, title, cover, stream, high, super) VALUES (?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (vid) DO UPDATE SET owner_uid = excluded.owner_uid, title = excluded.title, "
        "cover = excluded.cover, stream = excluded.stream, high = excluded.high, super = excluded.super",
        {q(video.vid), qint64(video.ownerUid), q(video.title), q(video.cover), q(video.stream), q(video.high),
         q(video.super)});
}
