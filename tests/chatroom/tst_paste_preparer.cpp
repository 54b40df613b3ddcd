// What the input area makes of a paste before the editor takes it: the
// clipboard's HTML keeps only pictures that may be sent, a picture file's
// address becomes the picture, a bitmap becomes a file of the user's. No
// room is needed: the paste is prepared before any room sees it.
#include "emoticon/emoticon_image_provider.h"
#include "hostile_pictures.h"
#include "chatroom/paste_preparer.h"
#include "rich_editor.h"
#include "room_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

// Each slot builds its own QMimeData and hands it to PastePreparer::prepare, which returns either
// a new QMimeData the caller owns or null when the clipboard should be left as it is. The fixture
// and the picture files are shared by every row.
class TestPastePreparer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The emoticon catalogue, for pictures copied from a row.
        QVERIFY(fixture.setUp());
        // The hostile rows below name these written files, so the test stops here if any could not
        // be written.
        files = fixture.writePictureFiles();
        QVERIFY(files.written());
    }

    // Clipboard HTML, as a web page's copy handler can write it. Columns:
    // the image sources left in the rewritten HTML ("unchanged": the
    // clipboard is left alone) and the number of images taken out.
    void pastedHtmlKeepsOnlySendablePictures_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<int>("refused");
        const QString pic = "file://" + files.picture;
        const QString web = "https://img.example/a.png";
        // A list holding only the word "unchanged" marks a row where prepare must return null. The
        // test slot checks for it before comparing sources.
        const QStringList unchanged{"unchanged"};
        QTest::newRow("web picture") << "<p>x<img src=\"" + web + "\"></p>" << unchanged << 0;
        // A page's HTML names files the user never chose to paste.
        QTest::newRow("a picture of the user's, hidden") << "<p>x<img src=\"" + pic + "\" width=\"1\" height=\"1\">"
                                                            "<img src=\"" + web + "\"></p>"
                                                         << QStringList{web} << 1;
        QTest::newRow("text only") << "<b>hi</b> there" << unchanged << 0;
        // The source is in single quotes, so it must be found in either quoting. An empty list
        // with one refused means the rewritten HTML keeps no image at all.
        QTest::newRow("single-quoted system file") << "<p>a<img src='file:///etc/passwd'>b</p>" << QStringList()
                                                   << 1;
        QTest::newRow("relative source") << "<img src=\"picture.png\"><img src=\"" + web + "\">"
                                         << QStringList{web} << 1;
        // The directory exists but is not a picture, so it is refused like a missing file.
        QTest::newRow("directory") << "<img src=\"file://" + fixture.tempPath() + "\">" << QStringList() << 1;
        QTest::newRow("endless device") << "<img src=\"file:///dev/zero\">" << QStringList() << 1;
        QTest::newRow("text named .png") << "<img src=\"file://" + files.notAPicture + "\">" << QStringList() << 1;
        // This file exists and is named as a picture, yet it must still be refused.
        QTest::newRow("50000 x 50000 header") << "<img src=\"file://" + files.pixelBomb + "\">" << QStringList() << 1;
        QTest::newRow("1-pixel frames on an 8192 x 8192 screen")
            << "<img src=\"file://" + files.canvasBomb + "\">" << QStringList() << 1;
        // The data: and qrc: sources are each refused, giving two. The web source stays.
        QTest::newRow("other schemes") << "<img src=\"data:image/png;base64,AAAA\"><img src=\"qrc:/x.png\">"
                                          "<img src=\"" + web + "\">"
                                       << QStringList{web} << 2;
        // Each tag is counted, so two identical bad sources give two refused.
        QTest::newRow("same bad source twice") << "<img src='file:///etc/passwd'><img src='file:///etc/passwd'>"
                                               << QStringList() << 2;
        // The emoticon source as a shown row carries it. Pasting it alone needs no rewrite, so
        // prepare returns null.
        const QString shownSmile = EmoticonImageProvider::sourceFor(fixture.smileUrl());
        QTest::newRow("emoticon copied from a row") << "hi <img src=\"" + shownSmile + "\">" << QStringList{"unchanged"}
                                                    << 0;
        // An unknown number and a climbing path are refused, giving two. The one handed out stays
        // as the only source.
        QTest::newRow("emoticon source never handed out")
            << "<img src=\"image://emoticon/99999\"><img src=\"image://emoticon/../x\"><img src=\"" + shownSmile + "\">"
            << QStringList{shownSmile} << 2;
        // The background must be gone from the output, which the slot checks, yet the refused
        // count stays 0: only images are counted.
        QTest::newRow("table background") << "<table background=\"file:///dev/zero\"><tr><td>x</td></tr></table>"
                                          << QStringList() << 0;
        QTest::newRow("page and cell backgrounds")
            << "<body background='file:///dev/zero'><table><tr><td background='file:///dev/zero'>x</td></tr>"
               "</table><p style=\"background-image:url(file:///dev/zero)\">y<img src=\"" + web + "\"></p></body>"
            << QStringList{web} << 0;
    }

    void pastedHtmlKeepsOnlySendablePictures()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, sources);
        QFETCH(int, refused);
        QMimeData data;
        data.setHtml(html);
        data.setText("the plain form");
        // Starting at -1 shows that prepare wrote the count, even when it is 0.
        int refusedCount = -1;
        QScopedPointer<QMimeData> prepared(PastePreparer::prepare(&data, &refusedCount));
        QCOMPARE(refusedCount, refused);
        // A null result is all these rows expect, so there is no HTML to compare.
        if (sources == QStringList{"unchanged"}) {
            QVERIFY(!prepared);
            return;
        }
        QVERIFY(prepared);
        QCOMPARE(imageSources(prepared->html()), sources);
        // A refused address must be gone from the whole HTML, not only from the kept img tags.
        QVERIFY(!prepared->html().contains("passwd"));
        QVERIFY(!prepared->html().contains("/dev/zero"));
        // The plain form is carried over unchanged into the prepared data.
        QCOMPARE(prepared->text(), QString("the plain form"));
        // The rewritten clipboard needs nothing more on the next activation.
        QMimeData again;
        again.setHtml(prepared->html());
        QVERIFY(!QScopedPointer<QMimeData>(PastePreparer::prepare(&again)));
    }

    void pastedTextBecomesAPicture_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html"); // empty: clipboard left alone
        const QString pic = "file://" + files.picture;
        // A readable picture's address becomes an img tag with that same address, and the text
        // stays.
        QTest::newRow("picture file address") << pic << "<img src=\"" + pic + "\"/>";
        // The file is absent, so the empty column means prepare returns null.
        QTest::newRow("missing picture file") << "file://" + fixture.tempPath() + "/gone.png" << "";
        QTest::newRow("text named .png") << "file://" + files.notAPicture << "";
        QTest::newRow("other text") << "just words.png" << "";
    }

    void pastedTextBecomesAPicture()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QMimeData data;
        data.setText(text);
        QScopedPointer<QMimeData> prepared(PastePreparer::prepare(&data));
        // A null result maps to an empty string, so one column covers both outcomes.
        QCOMPARE(prepared ? prepared->html() : QString(), html);
        if (prepared)
            QCOMPARE(prepared->text(), text);
    }

    void aPastedBitmapIsSavedAsPng()
    {
        // An 8 x 8 bitmap with alpha. The saved file is read back to check its size.
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QMimeData data;
        data.setImageData(image);
        QScopedPointer<QMimeData> prepared(PastePreparer::prepare(&data));
        QVERIFY(prepared);
        const QString html = prepared->html();
        QVERIFY(html.startsWith("<img src=\"file:///"));
        QVERIFY(html.endsWith(".png\"/>"));
        // The html is <img src=" (10 characters), then the URL, then "/> (3 characters). So
        // mid(10, size - 13) leaves just the URL.
        const QString url = html.mid(10, html.size() - 13);
        const QString path = QUrl(url).toLocalFile();
        QImage saved(path);
        QCOMPARE(saved.size(), QSize(8, 8));
        // In a folder of the user's alone, not the temporary directory every
        // account reads.
        const QFileInfo folder(QFileInfo(path).absolutePath());
        QVERIFY(folder.absoluteFilePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        // Masks every group and other bit, and none may be set on the folder.
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                         | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        // The folder's owner must be the home directory's owner.
        QCOMPARE(folder.ownerId(), QFileInfo(QDir::homePath()).ownerId());
        // Only the file is removed. The folder it was saved in stays.
        QFile::remove(path);
    }

private:
    // Gives the emoticon catalogue, the temporary path and the written picture files.
    RoomFixture fixture;
    // Filled once in initTestCase and read by the data functions.
    RoomFixture::PictureFiles files;
};

// Runs initTestCase first, then each slot once per row of its _data function.
QTEST_MAIN(TestPastePreparer)
#include "tst_paste_preparer.moc"
