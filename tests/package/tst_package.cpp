// The Debian packages as a user gets them: dpkg installs them into a root of
// the test's own, the installed parent client (no library or QML path in its
// environment) opens a group on the local stack, whose IM server runs the
// packaged modules, under the test's display; the window shows the group and
// plays a video through the packaged video module. Purging the packages then
// leaves nothing of them in the root, and the programs wrote only into the
// user's folders.
#include "harness_process.h"
#include "parent_client.h"
#include "private_display.h"
#include "private_session_bus.h"
#include "stack_fixture.h"
#include "x_session.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <velmoclient/api_manager.h>

namespace {

const QString kGroup = QStringLiteral("10001");
const QString kSelf = QStringLiteral("100001"); // "anchor", the group's owner
const QString kPackages[] = {QStringLiteral("velmo-chatroom"), QStringLiteral("velmo-server")};
const QString kPrivateDir = QStringLiteral("/usr/" VELMO_INSTALL_PRIVATE_DIR);

// The same disc of a video card's play icon as in the window test.
const QRgb kPlayIconGrey = qRgb(0x99, 0x99, 0x99);
const QRgb kPlayIconOnCover = qRgb(0x99, 0x5f, 0x28);
const int kViewBottom = 680 - 156;

QString artifactDir()
{
    return qEnvironmentVariable("VELMO_TEST_BINARY_DIR", QDir::currentPath()) + "/artifacts/package";
}

// Runs a command to its end; false (with its output in the test log) unless it exits 0.
bool run(const QString& program, const QStringList& arguments, int timeoutMs = 600000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    const QByteArray output = process.readAll();
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    qWarning().noquote() << program << arguments.join(' ') << "failed:\n" << output;
    return false;
}

// Every file, folder and link below `root`, as paths relative to it.
QStringList entriesBelow(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private:
    PrivateDisplay display;
    PrivateSessionBus bus;
    QTemporaryDir scratch;
    QString root; // where dpkg installs: <scratch>/root
    QStringList debs;
    StackFixture stack;
    HarnessProcess other;
    QProcess client;
    quint64 window = 0;
    QRect frame;

    QString installed(const QString& path) const { return root + path; }
    QString clientLog() const { return artifactDir() + "/client.log"; }
    QString clientOutput() const
    {
        QFile file(clientLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString shot(const QString& name, const QRect& area)
    {
        const QString file = artifactDir() + "/" + name + ".png";
        XSession::grab(area, file);
        return file;
    }

    QString packageDir;

    // The packages of this build, made by CPack, or the ready ones in $VELMO_PACKAGE_DIR.
    bool findPackages()
    {
        QString& dir = packageDir;
        dir = qEnvironmentVariable("VELMO_PACKAGE_DIR");
        if (dir.isEmpty()) {
            dir = scratch.filePath("debs");
            if (!run("cpack", {"-G", "DEB", "--config", VELMO_CPACK_CONFIG, "-B", dir}))
                return false;
        }
        for (const QString& package : kPackages) {
            const QStringList found = QDir(dir).entryList({package + "_*.deb"}, QDir::Files);
            if (found.size() != 1) {
                qWarning() << "no single" << package << "package in" << dir << found;
                return false;
            }
            debs << QDir(dir).filePath(found.first());
        }
        return true;
    }

    // An empty dpkg database in the root: dpkg installs and removes there as
    // on a machine (its dependencies are the host's: --force-depends).
    bool makeRoot()
    {
        root = scratch.filePath("root");
        const QString admin = root + "/var/lib/dpkg";
        if (!QDir().mkpath(admin + "/info") || !QDir().mkpath(admin + "/updates"))
            return false;
        for (const QString& file : {QStringLiteral("status"), QStringLiteral("available")}) {
            QFile f(admin + "/" + file);
            if (!f.open(QIODevice::WriteOnly))
                return false;
        }
        return true;
    }

    static QStringList dpkg(const QStringList& arguments, const QString& root)
    {
        return QStringList{"--root=" + root, "--force-depends", "--force-not-root", "--log=/dev/null"} + arguments;
    }

    bool startClient()
    {
        if (bus.address().isEmpty() && !bus.start())
            return false;
        ParentClient::Launch launch;
        launch.program = installed("/usr/bin/VelmoLive");
        // Everything the installed programs load they find by their own layout.
        for (const char* path : {"LD_LIBRARY_PATH", "QML2_IMPORT_PATH", "QML_IMPORT_PATH", "QT_PLUGIN_PATH"})
            launch.environment.remove(path);
        // The user's folders, where the programs keep their state.
        const QString home = stack.path("home");
        launch.environment.insert("HOME", home);
        launch.environment.insert("XDG_CONFIG_HOME", home + "/.config");
        launch.environment.insert("XDG_CACHE_HOME", home + "/.cache");
        launch.dataHome = home + "/.local/share";
        return ParentClient::start(client, stack, kGroup, bus.address(), clientLog(),
                                   QString("velmo-package-%1").arg(QCoreApplication::applicationPid()), launch);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        QVERIFY2(display.start(), qPrintable(display.errorString()));
        QVERIFY(findPackages());
        QVERIFY(makeRoot());
    }

    // Lintian finds no error; the menu entry, the metadata and the unit validate.
    void packagesPassTheirChecks() { QVERIFY(run(VELMO_PACKAGE_SCRIPT, {"--check", packageDir})); }

    void installsIntoTheFileSystemHierarchy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent client") << "/usr/bin/VelmoLive";
        QTest::newRow("chat room") << "/usr/bin/VelmoChatRoom";
        QTest::newRow("IM library") << kPrivateDir + "/libimsdk.so";
        QTest::newRow("video module") << kPrivateDir + "/qml/QtMediaDecoder/qmldir";
        QTest::newRow("video plug-in") << kPrivateDir + "/qml/QtMediaDecoder/libqtmediadecoderplugin.so";
        QTest::newRow("emoticons") << "/usr/share/velmo/emoticons/packages.list";
        QTest::newRow("menu entry") << "/usr/share/applications/localhost.velmo.VelmoLive.desktop";
        QTest::newRow("metadata") << "/usr/share/metainfo/localhost.velmo.VelmoLive.metainfo.xml";
        QTest::newRow("icon") << "/usr/share/icons/hicolor/64x64/apps/localhost.velmo.VelmoLive.png";
        QTest::newRow("service") << "/usr/bin/velmo-platform-api";
        QTest::newRow("service unit") << "/usr/lib/systemd/system/velmo-platform-api.service";
        QTest::newRow("IM module") << kPrivateDir + "/ejabberd/ebin/mod_velmo.beam";
        QTest::newRow("IM settings template") << "/usr/share/velmo/ejabberd/ejabberd.yml.in";
        QTest::newRow("service pages") << "/usr/share/velmo/platform-api/www/index.html";
        QTest::newRow("screenshot") << "/usr/share/velmo/platform-api/www/img/screenshot.png";
    }

    void installsIntoTheFileSystemHierarchy()
    {
        if (!QFileInfo::exists(installed("/usr/bin/VelmoLive")))
            QVERIFY(run("dpkg", dpkg(QStringList{"--install"} + debs, root)));
        QFETCH(QString, path);
        QVERIFY2(QFileInfo::exists(installed(path)), qPrintable(path));
    }

    void installedParentOpensTheGroup()
    {
        // The IM server of the stack runs the packaged modules.
        qputenv("VELMO_EJABBERD_EBIN", QFile::encodeName(installed(kPrivateDir + "/ejabberd/ebin")));
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        QVERIFY(other.start("viewer", stack.passwords.value("viewer"), kGroup, stack.path("member-viewer")));
        // Logged in (its own user known) and its room set up.
        QVERIFY(!other.waitFor([](const QJsonObject& e) { return e.value("event").toString() == "self"; }).isEmpty());
        QVERIFY(!other.waitForEvent("ready").isEmpty());

        // History for the window to show.
        const int from = other.eventCount();
        other.command({{"cmd", "send"}, {"text", "before the installed window opened"}});
        QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);

        QVERIFY(startClient());
        window = XSession::waitForWindow("聊天群", 60000);
        if (!window)
            qWarning().noquote() << clientOutput();
        QVERIFY2(window, "the installed chat room's window did not appear");
        // The title turns into the group's name once the group info arrived.
        QVERIFY(QTest::qWaitFor([&] { return XSession::windowName(window) != "Velmo聊天群"; }, 30000));
        frame = XSession::geometry(window);
        XSession::focus(window);
        QTest::qWait(1500);
        const QImage main(shot("installed-window", frame));
        // The message area: dark text on the window's white and grey.
        QVERIFY(XSession::hasColour(main, QRect(20, 120, 400, 390), qRgb(0xF2, 0xF5, 0xF6), 4));
    }

    void installedVideoModulePlays()
    {
        QVERIFY(window);
        QString host = ApiManager::getInstance()->environment().videoHost;
        if (!host.startsWith("http"))
            host.prepend("https://");
        const int from = other.eventCount();
        other.command({{"cmd", "send"}, {"text", host + "/show/v1001"}});
        QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);
        QPoint play;
        const QRect cards(60, 150, 220, kViewBottom - 150);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage shown = XSession::grab(frame);
                         play = XSession::findRun(shown, cards, kPlayIconOnCover, 30);
                         if (play.isNull())
                             play = XSession::findRun(shown, cards, kPlayIconGrey, 30);
                         return !play.isNull();
                     },
                     30000),
                 "no video card");
        XSession::click(frame.topLeft() + play + QPoint(0, 8));
        // The video window imports the packaged module; without it, it never opens.
        const quint64 video = XSession::waitForWindow("^视频播放$", 20000);
        if (!video)
            qWarning().noquote() << clientOutput();
        QVERIFY2(video, "the video window did not open");
        const QRect box = XSession::geometry(video);
        const QRect picture(0, 40, box.width(), box.height() - 120);
        QVERIFY2(QTest::qWaitFor(
                     [&] { return !XSession::findRun(XSession::grab(box), picture, qRgb(0xff, 0xff, 0x00), 30, 24).isNull(); },
                     30000),
                 "the video does not play");
        shot("installed-video", box);
        XSession::click(QPoint(box.right() - 18, box.y() + 19));
        QVERIFY(XSession::waitUntilGone("^视频播放$"));
    }

    void closingTheWindowEndsTheClient()
    {
        QVERIFY(window);
        const QString channelPrefix = QString("velmo-live-%1-").arg(client.processId());
        XSession::click(frame.topLeft() + QPoint(frame.width() - 19, 19));
        const bool ended = client.waitForFinished(20000);
        if (!ended) {
            client.kill();
            client.waitForFinished();
        }
        other.stop();
        stack.stop();
        QVERIFY(ended);
        // The parent names a signal that ended the chat room. (Its exit code is
        // no measure under the sanitizers: the GL driver's leaks at exit make it 1.)
        QVERIFY2(!clientOutput().contains("chat room crashed"), qPrintable(clientOutput()));
        QVERIFY(clientOutput().contains("leave group " + kGroup));
        // The parent's channel went with it.
        QCOMPARE(QDir(QDir::tempPath()).entryList({channelPrefix + "*"}, QDir::AllEntries | QDir::System), QStringList());
    }

    void purgingLeavesNothingBehind()
    {
        QVERIFY(run("dpkg", dpkg({"--purge", kPackages[0], kPackages[1]}, root)));
        // Only dpkg's own database is left in the root.
        QStringList left = entriesBelow(root);
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [](const QString& p) { return p == "var" || p == "var/lib" || p.startsWith("var/lib/dpkg"); }),
                   left.end());
        QCOMPARE(left, QStringList());
        // What the programs kept is the user's: logs and emoticons in the data folder.
        QVERIFY(QFileInfo::exists(stack.path("home/.local/share/VelmoChatRoom/log")));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
