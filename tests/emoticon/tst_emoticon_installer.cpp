/*
 * Tests that EmoticonInstaller copies the packages named in a source folder's packages.list into a
 * settings folder and writes config.ini. The result is checked by reading it back through
 * FaceImageParser, as the chat room would. Each test builds its source with CatalogueFixture and
 * uses a fresh QTemporaryDir as the target. The bad-input cases require install to fail with an
 * error text and leave no config.ini behind. The last test runs on generated packages found
 * through an environment variable and is skipped when they are absent.
 */
#include "catalogue_fixture.h"

#include "emoticon/emoticon_image_provider.h"
#include <emoticon_installer.h>
#include "emoticon/face_image_parser.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>
#include <QtTest>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // QVERIFY returns from this void helper on failure. The failure is recorded, but the calling
    // test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every row of the parser's current package must point at a file that exists.
void verifyPicturesExist(const FaceImageModel* model)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        // PathRole holds a file URL, and toLocalFile turns it into a path that QFile::exists can
        // check.
        const QString url = model->data(model->index(row), FaceImageModel::PathRole).toString();
        QVERIFY2(QFile::exists(QUrl(url).toLocalFile()), qPrintable(url));
    }
}

} // namespace

class TestEmoticonInstaller : public QObject {
    Q_OBJECT
private slots:
    void installedCatalogueIsReadByTheChatRoom();
    void reinstallKeepsOneEntryPerPackageAndOtherKeys();
    void badPackageList_data();
    void badPackageList();
    void generatedPackages();
};

void TestEmoticonInstaller::installedCatalogueIsReadByTheChatRoom()
{
    CatalogueFixture source;
    source.addPackage("b", "Second", "tab.png", {{"wave", "wave.png"}});
    // The names carry '&', so both the tab name and the token must survive HTML escaping.
    source.addPackage("a", "First & best", "tab.png", {{"smile", "smile.png"}, {"R&B", "rnb.png"}});
    for (const char* file : {"b/tab.png", "b/wave.png", "a/tab.png", "a/smile.png", "a/rnb.png"})
        writeFile(source.root() + "/" + QString::fromUtf8(file), "png");
    // Listing b before a checks that packages keep list order, not alphabetical order: the names
    // come out as Second, then First & best.
    writeFile(source.root() + "/packages.list", "b\na\n");
    QTemporaryDir settings;

    EmoticonInstaller installer(source.root(), settings.path());
    QVERIFY2(installer.install(), qPrintable(installer.errorString()));
    QCOMPARE(installer.packageNames(), QStringList({"Second", "First & best"}));

    FaceImageParser parser(settings.path() + "/config.ini", nullptr);
    QVERIFY(parser.isLoadResource());
    parser.parserConfig();
    QCOMPARE(parser.faceImageTabModel()->rowCount(), 2);
    // Row 1 is the second listed package, so the tab order matches packages.list.
    QCOMPARE(parser.faceImageTabModel()->data(parser.faceImageTabModel()->index(1), FaceImageModel::NameRole).toString(),
             QStringLiteral("First & best"));
    parser.parserConfig("First & best");
    QCOMPARE(parser.faceImageModel()->rowCount(), 2);
    verifyPicturesExist(parser.faceImageModel());

    parser.buildFaceMap();
    // Received text is escaped before conversion, so "[R&B]" reaches the parser as "[R&amp;B]" and
    // must still match.
    QString text = QStringLiteral("[R&B]").toHtmlEscaped();
    parser.convertFaceText(text);
    // The picture must point into the installed copy under the settings folder, not into the
    // source folder.
    const QString installed = "file://" + settings.path() + "/emoticons/a/rnb.png";
    QVERIFY(text.startsWith("<img src=\"" + EmoticonImageProvider::sourceFor(installed) + "\""));
}

void TestEmoticonInstaller::reinstallKeepsOneEntryPerPackageAndOtherKeys()
{
    CatalogueFixture source;
    source.addPackage("a", "First", "tab.png", {{"smile", "smile.png"}});
    writeFile(source.root() + "/a/smile.png", "old");
    writeFile(source.root() + "/packages.list", "a\n");
    QTemporaryDir settings;
    {
        QSettings parentSettings(settings.path() + "/config.ini", QSettings::IniFormat);
        // A key outside FaceImageList that the installs must leave in place.
        parentSettings.setValue("Window/Width", 800);
    }

    QVERIFY(EmoticonInstaller(source.root(), settings.path()).install());
    // Changing the source picture between the two installs checks that the second install
    // overwrites the copied file.
    writeFile(source.root() + "/a/smile.png", "new");
    QVERIFY(EmoticonInstaller(source.root(), settings.path()).install());

    QSettings written(settings.path() + "/config.ini", QSettings::IniFormat);
    // After two installs there is still one entry, so the list is replaced rather than appended.
    QCOMPARE(written.value("FaceImageList/FaceList").toStringList(), QStringList({settings.path() + "/emoticons/a/"}));
    QCOMPARE(written.value("FaceImageList/FaceNameList").toStringList(), QStringList({"First"}));
    QCOMPARE(written.value("Window/Width").toInt(), 800);
    QFile copy(settings.path() + "/emoticons/a/smile.png");
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("new"));
}

void TestEmoticonInstaller::badPackageList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::newRow("no list") << QByteArray();
    QTest::newRow("folder outside the source") << QByteArray("../a\n");
    QTest::newRow("folder without meta") << QByteArray("missing\n");
    // The meta has emotions but no "name" key.
    QTest::newRow("package without a name") << QByteArray("nameless\n");
    // The chat room reads the same file: only clean JSON.
    QTest::newRow("meta led by a byte order mark") << QByteArray("marked\n");
    QTest::newRow("meta repeating a key") << QByteArray("doubled\n");
}

void TestEmoticonInstaller::badPackageList()
{
    QFETCH(QByteArray, list);
    CatalogueFixture source;
    source.addRawPackage("nameless", "{\"emotions\": []}");
    // The UTF-8 byte order mark comes before otherwise valid JSON.
    source.addRawPackage("marked", "\xEF\xBB\xBF{\"name\":\"M\",\"emotions\":[]}");
    source.addRawPackage("doubled", "{\"name\":\"D\",\"name\":\"D\",\"emotions\":[]}");
    if (!list.isEmpty())
        writeFile(source.root() + "/packages.list", list);
    QTemporaryDir settings;

    EmoticonInstaller installer(source.root(), settings.path());
    QVERIFY(!installer.install());
    QVERIFY(!installer.errorString().isEmpty());
    // A failed install must not leave a config.ini that the parser would read.
    QVERIFY(!QFile::exists(settings.path() + "/config.ini"));
}

void TestEmoticonInstaller::generatedPackages()
{
    const QString packages = qEnvironmentVariable("VELMO_STAGE_DIR") + "/emoticons";
    if (!QFile::exists(packages + "/packages.list"))
        QSKIP("the emoticon packages were not drawn (ImageMagick missing)");
    QTemporaryDir settings;
    EmoticonInstaller installer(packages, settings.path());
    QVERIFY2(installer.install(), qPrintable(installer.errorString()));

    FaceImageParser parser(settings.path() + "/config.ini", nullptr);
    parser.parserConfig();
    QCOMPARE(parser.faceImageTabModel()->rowCount(), 3);
    // The display names of the generated packages and the number of emoticons each is expected to
    // hold.
    for (const auto& package : QList<QPair<QString, int>>{{"经典", 30}, {"Moods", 24}, {"Symbols", 20}}) {
        parser.parserConfig(package.first);
        QCOMPARE(parser.faceImageModel()->rowCount(), package.second);
        verifyPicturesExist(parser.faceImageModel());
    }
    verifyPicturesExist(parser.faceImageTabModel());
    // After the loop, the face model holds the last package selected, so this reads that package's
    // first picture. The test expects it to be 150 by 150.
    QImage picture(QUrl(parser.faceImageModel()->data(parser.faceImageModel()->index(0), FaceImageModel::PathRole).toString()).toLocalFile());
    QCOMPARE(picture.size(), QSize(150, 150));
}

QTEST_GUILESS_MAIN(TestEmoticonInstaller)
#include "tst_emoticon_installer.moc"
