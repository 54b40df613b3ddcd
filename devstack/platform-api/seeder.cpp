/*
 * Fills the store with a fixed demonstration data set. seed first loads or generates a password
 * for each user and writes them to a file only the owner can read. Only if that works does it
 * create the schema and upsert the users with hashed passwords, then the groups with notices and
 * roles, then the live rooms and videos. A password already in the file is reused, so seeding
 * again keeps it. The returned map gives each user name its clear-text password.
 */
#include "seeder.h"

#include "api_store.h"
#include "crypto.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One fixed demonstration account. roomId 0 is used for accounts without a live room. The non-zero
// ids match the rooms seedMedia creates.
struct SeedUser {
    int64_t uid;
    const char* name;
    const char* nickname;
    const char* avatar;
    int64_t roomId;
    bool hasPhone;
};

const SeedUser kUsers[] = {
    {100001, "anchor", "主播小林", "/www/img/avatar1.png", 8001, true},
    {100002, "moderator", "管理员阿杰", "/www/img/avatar2.png", 8002, true},
    {100003, "viewer", "观众小美", "/www/img/avatar3.png", 0, true},
    {100004, "guest", "路人甲", "/www/img/avatar4.png", 0, false},
    {100005, "host2", "电台主持人", "/www/img/avatar5.png", 8003, true},
};

// The INI group that holds the passwords, so each key reads as users/<name>.
const char kPasswordSection[] = "users";

// Loops because write may take fewer bytes than asked. On EINTR it retries the same range. Any
// other error, or a write of zero bytes, returns false and leaves the content partly written.
bool writeAll(int fd, const QByteArray& content)
{
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Replaces the file at path with content in one step, and the content is
// never readable by anyone but the owner: the new file is created with mode
// 0600 beside the old one (mkstemp does so) and renamed over it.
bool writePrivateFile(const QString& path, const QByteArray& content)
{
    // mkstemp replaces the six X in place with a unique suffix, so afterwards temporary holds the
    // real name used by rename and unlink.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // fsync runs before rename so the data is on disk before the name points to it. If the write,
    // the close or the rename fails, the temporary file is removed and the old file stays as it
    // was.
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

} // namespace

bool Seeder::writePrivateFile(const QString& path, const QByteArray& content)
{
    // The leading :: resolves to the file-local function of the same name, not to this member.
    return ::writePrivateFile(path, content);
}

Seeder::Seeder(ApiStore& store)
    : store_(store)
{
}

QMap<QString, QString> Seeder::passwords(const QString& stateDir)
{
    // The result of mkpath is not checked. A missing directory shows up as a failed write below.
    QDir().mkpath(stateDir);
    const QString path = stateDir + "/seed-passwords.ini";
    // Read with QSettings; written by hand, since QSettings creates new files
    // readable by others and only a later change of mode would close that.
    const QSettings existing(path, QSettings::IniFormat);
    QMap<QString, QString> out;
    QByteArray text = QByteArray("[") + kPasswordSection + "]\n";
    for (const SeedUser& user : kUsers) {
        // A stored empty value counts as missing, so that user gets a new password.
        QString password = existing.value(QString(kPasswordSection) + "/" + user.name).toString();
        if (password.isEmpty())
            password = QString::fromStdString(Crypto::base64UrlEncode(Crypto::randomBytes(12)));
        // The file is rebuilt from kUsers on each call. Keys in the old file for names not in
        // kUsers are not written again.
        text += QByteArray(user.name) + "=" + password.toUtf8() + "\n";
        out.insert(user.name, password);
    }
    // A read error on the existing file also returns an empty map. The short-circuit then skips
    // the write, so that file is not replaced with newly generated passwords.
    if (existing.status() != QSettings::NoError || !writePrivateFile(path, text))
        return {};
    return out;
}

void Seeder::seedUsers(const QMap<QString, QString>& passwords)
{
    for (const SeedUser& user : kUsers) {
        ApiStore::User record;
        record.uid = user.uid;
        record.name = user.name;
        record.nickname = user.nickname;
        record.avatar = user.avatar;
        // Only the hash goes to the store. The clear text lives in the password file and the
        // returned map.
        record.passwordHash = Crypto::hashPassword(passwords.value(user.name).toStdString());
        record.roomId = user.roomId;
        record.hasPhone = user.hasPhone;
        store_.upsertUser(record);
    }
}

void Seeder::seedGroups()
{
    store_.upsertGroup({"10001", "Velmo 官方粉丝群", "欢迎来到小林的粉丝群！\n直播间：https://live.velmo.localhost/8001",
                        "/www/img/group1.png", "12", 128});
    store_.upsertGroup({"10002", "夜聊电台", "每晚十点不见不散", "/www/img/group2.png", "1", 36});
    store_.replaceNotices("10001", {
        {"开播通知", "今晚 20:00 准时开播，记得来哦", "公告", "https://live.velmo.localhost/8001", 1},
        {"群规", "请文明发言，禁止广告刷屏", "群规", "", 0},
    });
    store_.replaceNotices("10002", {{"节目单", "本周主题：城市夜景", "公告", "", 0}});
    // Uids here are kUsers entries. 100001 and 100005 also own live rooms 8001 and 8003 in
    // seedMedia.
    store_.setRole("10001", 100001, 3);
    store_.setRole("10001", 100002, 2);
    store_.setRole("10002", 100005, 3);
    store_.setRole("10002", 100003, 2);
}

void Seeder::seedMedia()
{
    store_.upsertLiveRoom({8001, 100001, "小林的深夜唱歌台", "/www/img/cover1.png", "", ""});
    store_.upsertLiveRoom({8002, 100002, "阿杰玩游戏", "/www/img/cover2.png", "", ""});
    store_.upsertLiveRoom({8003, 100005, "夜聊电台直播", "/www/img/cover3.png", "", ""});
    // Each video gets three URLs from one base path. v1001 gives /media/video/v1001.mp4,
    // v1001-high.mp4 and v1001-super.mp4, all owned by uid 100001.
    for (const char* vid : {"v1001", "v1002"}) {
        const std::string base = std::string("/media/video/") + vid;
        store_.upsertVideo({vid, std::string("精彩回放 ") + vid, "/www/img/cover1.png", base + ".mp4",
                            base + "-high.mp4", base + "-super.mp4", "", 100001});
    }
}

QMap<QString, QString> Seeder::seed(const QString& stateDir)
{
    // Passwords come first. If they cannot be stored, nothing touches the database, and
    // createSchema runs before any upsert.
    const QMap<QString, QString> secrets = passwords(stateDir);
    if (secrets.isEmpty())
        return {};
    store_.createSchema();
    seedUsers(secrets);
    seedGroups();
    seedMedia();
    return secrets;
}
