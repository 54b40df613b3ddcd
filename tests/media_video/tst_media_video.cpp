// The video player plays https streams whose certificate chains to the CA
// of the selected environment, and refuses those it cannot verify.
#include "app/application.h"
#include "https_media_server.h"
#include "test_certificates.h"
#include "test_clip.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <velmoclient/api_manager.h>

namespace {

// The clip is written in whole seconds, so 3000 gives a 3-second clip. The playback test expects
// mediaTimeLength within 150 of this.
constexpr int kClipMs = 3000;

// Counts a short write as failure, not only a failed open.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Returns an empty array when writing or reading back fails, and initTestCase treats empty as
// failure. Both servers serve these bytes, and the relay rows compare replies against them.
QByteArray makeClip(const QString& dir)
{
    const QString path = QDir(dir).filePath("clip.mp4");
    const bool ok = writeTestClip(path, kClipMs / 1000);
    QFile file(path);
    if (!ok || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Mesa's driver keeps allocations for the life of the process, which the
// shared leak suppressions name by library. Unloaded with the last window it
// could no longer be named, so it stays loaded.
int keepGraphicsDriverLoaded(dl_phdr_info* info, size_t, void*)
{
    // RTLD_NOLOAD loads nothing new but takes another reference to an object already mapped, and
    // RTLD_NODELETE keeps it mapped past its last close. Returning 0 lets dl_iterate_phdr go on to
    // the next object.
    if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// initTestCase finds the two items by these objectName values. decoderType selects the "rpc"
// decoder.
const char kScene[] = R"(
import QtQuick 2.12
import QtMediaDecoder 1.1
Rectangle {
    width: 320
    height: 180
    MediaVideo { objectName: "video"; anchors.fill: parent; decoderType: "rpc" }
    StreamRelay { objectName: "relay" }
}
)";

} // namespace

// The certificate sets are held by reference, so main keeps them alive for as long as qExec runs.
class TestMediaVideo : public QObject {
    Q_OBJECT
public:
    // `trusted` holds the environment's CA; nothing the environment trusts
    // vouches for `stranger`.
    TestMediaVideo(const QString& dir, const TestCertificates& trusted, const TestCertificates& stranger)
        : dir_(dir)
        , trustedCertificates_(trusted)
        , strangerCertificates_(stranger)
    {
    }

private slots:
    // Both servers start before any test asks for url(), because the port is -1 until binding. The
    // driver is pinned only after the window is exposed, by which point it has been loaded.
    void initTestCase()
    {
        clip_ = makeClip(dir_.path());
        QVERIFY(!clip_.isEmpty());
        trusted_ = std::make_unique<HttpsMediaServer>(trustedCertificates_.serverCertificateFile(),
                                                      trustedCertificates_.serverKeyFile(), clip_);
        stranger_ = std::make_unique<HttpsMediaServer>(strangerCertificates_.serverCertificateFile(),
                                                       strangerCertificates_.serverKeyFile(), clip_);
        QVERIFY(trusted_->start());
        QVERIFY(stranger_->start());

        QVERIFY(writeFile(dir_.filePath("scene.qml"), kScene));
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(VELMO_QML_IMPORT_DIR);
        view_->setSource(QUrl::fromLocalFile(dir_.filePath("scene.qml")));
        QVERIFY2(view_->status() == QQuickView::Ready, qPrintable(view_->errors().value(0).toString()));
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        dl_iterate_phdr(keepGraphicsDriverLoaded, nullptr);
        video_ = view_->rootObject()->findChild<QObject*>("video");
        relay_ = view_->rootObject()->findChild<QObject*>("relay");
        QVERIFY(video_ && relay_);
    }

    // Runs after every test function, so the next one starts with neither the video item nor the
    // relay holding a stream.
    void cleanup()
    {
        QMetaObject::invokeMethod(video_, "close");
        QMetaObject::invokeMethod(relay_, "close");
    }

    void cleanupTestCase()
    {
        // The view goes first, so the player stops using the servers before they stop and join
        // their threads.
        view_.reset();
        trusted_.reset();
        stranger_.reset();
    }

    void playsAStreamSignedByTheEnvironmentsCa()
    {
        QSignalSpy opened(video_, SIGNAL(openResult(int)));
        QSignalSpy began(video_, SIGNAL(beginPlay()));
        QSignalSpy ended(video_, SIGNAL(playEnded()));
        QSignalSpy lost(video_, SIGNAL(decoderSessionLost()));
        QMetaObject::invokeMethod(video_, "setOptionInt", Q_ARG(QVariant, "video-vod"), Q_ARG(QVariant, 1));
        QMetaObject::invokeMethod(video_, "play", Q_ARG(QVariant, trusted_->url()));

        // Success means one beginPlay within 15 s and exactly one openResult carrying 0. After
        // that, position must advance by over 300 within 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(began.count(), 1, 15000);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toInt(), 0);
        QVERIFY2(qAbs(length() - kClipMs) <= 150, qPrintable(QString::number(length())));
        const int start = position();
        QTRY_VERIFY_WITH_TIMEOUT(position() > start + 300, 5000);

        // Paused, the position can only move by seeking.
        QMetaObject::invokeMethod(video_, "pause");
        QMetaObject::invokeMethod(video_, "seek", Q_ARG(QVariant, 2000));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(position() - 2000) <= 200, 5000);
        QMetaObject::invokeMethod(video_, "resume");

        // After resume, playback must reach its end exactly once, with a single beginPlay: the
        // seek did not restart the stream, and no decoder session was lost. The non-empty log
        // shows the stream came from the trusted server.
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        QCOMPARE(began.count(), 1);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!trusted_->ranges().isEmpty());
    }

    void refusesAStreamItCannotVerify_data()
    {
        QTest::addColumn<bool>("fromStranger");
        QTest::addColumn<QString>("address");
        // The first row plays the stranger's server, whose chain leads to a CA missing from the
        // environment; the second row gives an https address with no host.
        QTest::newRow("certificate from no known CA") << true << QString();
        QTest::newRow("https without a host") << false << QString("https:///clip.mp4");
    }

    void refusesAStreamItCannotVerify()
    {
        QFETCH(bool, fromStranger);
        QFETCH(QString, address);
        QSignalSpy opened(video_, SIGNAL(openResult(int)));
        QSignalSpy began(video_, SIGNAL(beginPlay()));
        QMetaObject::invokeMethod(video_, "play", Q_ARG(QVariant, fromStranger ? stranger_->url() : address));

        // A nonzero openResult counts as a refusal, and the 500 ms wait gives a late beginPlay
        // time to show up. The stranger's log fills only when a request is handled, which needs a
        // finished TLS handshake, and it must stay empty across both rows.
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 15000);
        QVERIFY(opened.at(0).at(0).toInt() != 0);
        QTest::qWait(500);
        QCOMPARE(began.count(), 0);
        QVERIFY2(stranger_->ranges().isEmpty(), "no request got past the handshake");
    }

    // The relay answers the one address being played, byte ranges included,
    // and nothing else.
    void relayServesOnlyThePlayedAddress_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("size");
        // status 0 is what Qt reports when no HTTP response arrives. from and size feed
        // QByteArray::mid, where -1 means to the end. For example, "bytes=100-199" expects 206 and
        // clip_.mid(100, 100), bytes 100 through 199.
        QTest::newRow("whole") << "" << QByteArray() << 200 << 0 << -1;
        QTest::newRow("range") << "" << QByteArray("bytes=100-199") << 206 << 100 << 100;
        QTest::newRow("open-ended range") << "" << QByteArray("bytes=1000-") << 206 << 1000 << -1;
        QTest::newRow("other token") << "other token" << QByteArray() << 404 << 0 << 0;
        QTest::newRow("after close") << "close" << QByteArray() << 0 << 0 << 0;
    }

    void relayServesOnlyThePlayedAddress()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, from);
        QFETCH(int, size);
        QString local;
        // open gives back a local http address that relays the trusted server's URL; the next
        // checks pin it to plain http on loopback.
        QMetaObject::invokeMethod(relay_, "open", Q_RETURN_ARG(QString, local), Q_ARG(QString, trusted_->url()));
        QUrl url(local);
        QCOMPARE(url.scheme(), QString("http"));
        QCOMPARE(url.host(), QString("127.0.0.1"));
        if (change == "other token")
            url.setPath(url.path().left(url.path().size() - 1) + (url.path().endsWith('0') ? "1" : "0"));
        else if (change == "close")
            QMetaObject::invokeMethod(relay_, "close");

        QNetworkAccessManager network;
        QNetworkRequest request(url);
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        // Declared after the manager, the reply is destroyed before it at the end of each row.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        // Bodies are compared only for 2xx answers; 404 and the closed-relay row check the status
        // alone.
        if (status >= 200 && status < 300)
            QCOMPARE(reply->readAll(), clip_.mid(from, size));
    }

private:
    // Both are compared with millisecond values: kClipMs, the seek target of 2000 and the 300
    // advance.
    int length() const { return video_->property("mediaTimeLength").toInt(); }
    int position() const { return video_->property("currentMediaTime").toInt(); }

    QDir dir_;
    const TestCertificates& trustedCertificates_;
    const TestCertificates& strangerCertificates_;
    QByteArray clip_;
    std::unique_ptr<HttpsMediaServer> trusted_;
    std::unique_ptr<HttpsMediaServer> stranger_;
    std::unique_ptr<QQuickView> view_;
    QObject* video_ = nullptr;
    QObject* relay_ = nullptr;
};

// The program reads the environment's CA once, when its application object
// is made, so the environment is chosen before that, as on the command line.
int main(int argc, char** argv)
{
    QTemporaryDir dir;
    TestCertificates trusted;
    TestCertificates stranger;
    // Each TestCertificates makes its own CA and server certificate. The environments file makes
    // "local" the default and lists only trusted's CA under tls/ca, so the stranger's chain has
    // nothing to verify against.
    if (!dir.isValid() || !trusted.generate() || !stranger.generate() ||
        !writeFile(dir.filePath("environments.ini"),
                   "default=local\n[local]\ntype=1\ntls/ca=" + trusted.caFile().toUtf8() + "\n")) {
        qCritical("cannot prepare the test environment in %s", qPrintable(dir.path()));
        return 1;
    }
    // The file and the environment choice are in place before Application is built. dir, trusted
    // and stranger are locals of main, so they outlive qExec.
    qputenv("VELMO_ENVIRONMENTS", dir.filePath("environments.ini").toLocal8Bit());
    ApiManager::getInstance()->setEnvironmentType(QStringLiteral("local"));
    Application app(argc, argv);
    TestMediaVideo tests(dir.path(), trusted, stranger);
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_media_video.moc"
