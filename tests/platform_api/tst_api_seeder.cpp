// The seed password file holds every demo user's password: it is never
// readable by anyone but its owner, not even for a moment while it is written.
#include "api_store.h"
#include "seeder.h"

#include <QtTest>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kPasswordFile[] = "/seed-passwords.ini";

// Names of the entries of the watched folder whose mode, owner or links changed.
QStringList attributeChanges(int inotifyFd)
{
    QStringList names;
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = read(inotifyFd, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_ATTRIB) && event->len > 0)
                names << QString::fromUtf8(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    return names;
}

int modeOf(const QString& path)
{
    struct stat status {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QMap<QString, QString> seed(const QString& folder)
{
    ApiStore store(folder + "/api.sqlite");
    return Seeder(store).seed(folder + "/state");
}

} // namespace

class TestApiSeeder : public QObject {
    Q_OBJECT
private slots:
    void passwordFileBornPrivate();
    void reseedingKeepsPasswordsAndClosesAnOpenFile();
};

void TestApiSeeder::passwordFileBornPrivate()
{
    QTemporaryDir dir;
    const QString state = dir.path() + "/state";
    QVERIFY(QDir().mkpath(state));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(state).constData(), IN_ATTRIB) >= 0);

    const QMap<QString, QString> passwords = seed(dir.path());
    // A mode set after a file appeared means it was open to others until then.
    const QStringList changed = attributeChanges(watch);
    close(watch);
    QVERIFY2(changed.isEmpty(), qPrintable("mode changed after creation: " + changed.join(", ")));
    QCOMPARE(modeOf(state + kPasswordFile), 0600);
    QCOMPARE(QDir(state).entryList(QDir::Files), QStringList{QString(kPasswordFile).mid(1)});

    QCOMPARE(passwords.size(), 5);
    const QSettings file(state + kPasswordFile, QSettings::IniFormat);
    for (auto it = passwords.cbegin(); it != passwords.cend(); ++it) {
        QVERIFY(!it.value().isEmpty());
        QCOMPARE(file.value("users/" + it.key()).toString(), it.value());
    }
}

// A file left readable by an older version is replaced by a private one,
// and the passwords stay those already handed out.
void TestApiSeeder::reseedingKeepsPasswordsAndClosesAnOpenFile()
{
    QTemporaryDir dir;
    const QMap<QString, QString> first = seed(dir.path());
    QVERIFY(!first.isEmpty());
    const QString path = dir.path() + "/state" + kPasswordFile;
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QCOMPARE(seed(dir.path()), first);
    QCOMPARE(modeOf(path), 0600);
}

QTEST_GUILESS_MAIN(TestApiSeeder)
#include "tst_api_seeder.moc"
