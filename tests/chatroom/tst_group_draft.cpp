/*
 * Checks GroupDraft, which saves an editor document and reply map into a folder for the current
 * owner under a base path and restores them as html plus the reply. Restored documents are passed
 * to MessageComposer to show they compose into the same elements an editor would have sent.
 * Hand-written draft files show that restoring brings back only copies in the draft's own picture
 * folder and http(s) addresses, while odd owner ids stay inside the base folder. Each test gets a
 * new base folder from round_, so drafts never carry over. Helpers build documents with images and
 * list their image sources in order.
 */
#include "emoticon/face_image_parser.h"
#include "chatroom/group_draft.h"
#include "chatroom/message_composer.h"
#include "test_emoticon_catalogue.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QtTest>

namespace {

// On disk this id appears percent-encoded as %40TGS%23group1, with @ as %40 and # as %23, as the
// paths in later tests show.
const QString kGroup = QStringLiteral("@TGS#group1");

QTextCursor endOf(QTextDocument& doc)
{
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    return c;
}

// A size is set only when width is above 0; with the defaults the picture keeps its own size and
// the height argument is ignored.
void insertImage(QTextDocument& doc, const QString& source, double width = 0, double height = 0)
{
    QTextImageFormat format;
    format.setName(source);
    if (width > 0) {
        format.setWidth(width);
        format.setHeight(height);
    }
    endOf(doc).insertImage(format);
}

// Every image source of a document, in order.
QStringList imageSources(const QTextDocument& doc)
{
    QStringList sources;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                // Adjacent identical images can merge into one fragment, with one replacement
                // character per image. The source is therefore added once per character; two
                // identical pictures in a row give two entries.
                for (int i = 0; i < it.fragment().text().size(); ++i)
                    sources << it.fragment().charFormat().toImageFormat().name();
            }
        }
    }
    return sources;
}

} // namespace

// Drafts as the user and the disk see them: what comes back, for whom, and
// that a draft file can bring back no picture the editor did not hold.
class TestGroupDraft : public QObject {
    Q_OBJECT

private slots:
    // XDG_DATA_HOME and the application name point the standard data location into the temp
    // folder. The emoticon catalogue written here must yield a [smile] entry, which later tests
    // rely on.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        qputenv("XDG_DATA_HOME", dir_.filePath("xdg").toUtf8());
        QCoreApplication::setApplicationName("VelmoChatRoom");
        QVERIFY(writeTestEmoticonCatalogue(dir_.filePath("faces/basic")));
        faces_.reset(new FaceImageParser);
        faces_->buildFaceMap();
        QVERIFY(faces_->faceMap().contains("[smile]"));
    }

    void init()
    {
        // The first test uses base1, the next base2, and so on.
        base_ = dir_.filePath(QString("base%1").arg(++round_));
    }

    // The draft is saved inside a scope so it is destroyed before being reopened. This means
    // restore reads from disk rather than from memory.
    void roundTripKeepsTextEmoticonsPicturesAndReply()
    {
        const QString pasted = writePicture(dir_.filePath("pasted.png"), Qt::red);
        QTextDocument doc;
        endOf(doc).insertText("a <b>bold</b> & plain");
        insertImage(doc, faces_->faceMap().value("[smile]"), 46, 46);
        endOf(doc).insertBlock();
        insertImage(doc, QUrl::fromLocalFile(pasted).toString(), 34, 68);
        insertImage(doc, "https://img.velmo.localhost/a.png");
        const QVariantMap reply{{"name", "小明"}, {"content", "原消息"}, {"msgId", "123456789012345678"},
                                {"uid", "u9"}, {"msgSeq", "42"}};
        {
            GroupDraft draft(kGroup, faces_.data(), nullptr, base_);
            draft.setOwner("alice");
            QVERIFY(draft.save(doc, reply));
        }
        // The pasted file is gone (temporary files are); the draft's copy stays.
        QVERIFY(QFile::remove(pasted));

        GroupDraft reopened(kGroup, faces_.data(), nullptr, base_);
        reopened.setOwner("alice");
        const QVariantMap restored = reopened.restore();
        QCOMPARE(restored.value("reply").toMap(), reply);
        QTextDocument back;
        back.setHtml(restored.value("html").toString());
        QCOMPARE(back.blockCount(), 2);
        // The first block continues with the emoticon's replacement character, so only the
        // 21-character text prefix is compared. The markup comes back as literal text.
        QCOMPARE(back.begin().text().left(21), QString("a <b>bold</b> & plain"));
        const QStringList sources = imageSources(back);
        QCOMPARE(sources.size(), 3);
        QCOMPARE(sources[0], faces_->faceMap().value("[smile]"));
        const QString copy = MessageComposer::localPathOf(sources[1]);
        // A pasted picture is copied under base/owner/drafts/, so deleting the original above does
        // not lose it.
        QVERIFY2(copy.startsWith(base_ + "/alice/drafts/"), qPrintable(copy));
        QVERIFY(QFileInfo(copy).isFile());
        QCOMPARE(sources[2], QString("https://img.velmo.localhost/a.png"));

        // Sent as it would have been from the editor: text with the token,
        // the copy uploaded, the web picture as its address.
        MessageComposer composer(faces_.data());
        QVERIFY2(composer.compose(back), qPrintable(composer.error()));
        QCOMPARE(composer.elems().size(), 3);
        // The emoticon contributes its token to the text element, the copy is uploaded from its
        // local path, and the web picture travels as its address in customData.
        QCOMPARE(composer.elems()[0].text, QString("a <b>bold</b> & plain[smile]"));
        QCOMPARE(composer.elems()[1].imageUrls[im_sdk::MessageElem::LocalPath], copy);
        QCOMPARE(composer.elems()[2].customData, QString("https://img.velmo.localhost/a.png"));
    }

    void draftsBelongToTheirUserOnly_data()
    {
        QTest::addColumn<QString>("otherUser");
        QTest::newRow("another account") << "bob";
        QTest::newRow("an id that climbs out of its folder") << "../alice";
        QTest::newRow("an id naming the parent folder") << "..";
        QTest::newRow("nobody logged in") << "";
    }
    // The first owner saves a draft; then a second GroupDraft for the same group and base, with
    // the row's owner id, restores nothing.
    void draftsBelongToTheirUserOnly()
    {
        QFETCH(QString, otherUser);
        QTextDocument doc;
        doc.setPlainText("alice's secret");
        GroupDraft alice(kGroup, faces_.data(), nullptr, base_);
        alice.setOwner("alice");
        QVERIFY(alice.save(doc, {}));

        GroupDraft other(kGroup, faces_.data(), nullptr, base_);
        other.setOwner(otherUser);
        QVERIFY(other.restore().isEmpty());
        QTextDocument others;
        others.setPlainText("theirs");
        // The result is not checked; the assertions that follow must hold whether this save
        // succeeds or not.
        other.save(others, {});
        // Whatever the other id, alice's draft is untouched and nothing was
        // written outside the base folder.
        QCOMPARE(alice.restore().value("html").toString().contains("alice's secret"), true);
        // A .. segment in an id would create drafts or an owner folder beside the base folder.
        // Neither may exist in its parent.
        QVERIFY(!QFileInfo::exists(QFileInfo(base_).path() + "/drafts"));
        QVERIFY(!QFileInfo::exists(QFileInfo(base_).path() + "/alice"));
    }

    // A draft file is data on disk: whoever wrote it, it brings back only
    // copies in the draft's own picture folder and http(s) addresses.
    void tamperedDraftBringsBackNoOtherFile_data()
    {
        QTest::addColumn<QJsonObject>("part");
        const QString secret = QFileInfo(dir_.filePath("secret.png")).absoluteFilePath();
        QTest::newRow("absolute path") << QJsonObject{{"picture", secret}};
        QTest::newRow("climbing name") << QJsonObject{{"picture", "../../../secret.png"}};
        QTest::newRow("file address as web picture")
            << QJsonObject{{"web", QUrl::fromLocalFile(secret).toString()}};
        QTest::newRow("plain path as web picture") << QJsonObject{{"web", secret}};
        QTest::newRow("markup in a web address")
            << QJsonObject{{"web", QString("https://x.localhost/a.png\"><img src=\"file://") + secret}};
        QTest::newRow("markup in text") << QJsonObject{{"text", "<img src=\"file://" + secret + "\">"}};
        QTest::newRow("unknown emoticon") << QJsonObject{{"emoticon", "<img src=\"" + secret + "\">"}};
    }
    // A hand-written draft holds the text hi followed by the row's part. Every element composed
    // from the restored html must be Text, so no picture or web element survived.
    void tamperedDraftBringsBackNoOtherFile()
    {
        QFETCH(QJsonObject, part);
        // The picture really exists, so a restore that followed the path would find a file.
        writePicture(dir_.filePath("secret.png"), Qt::blue);
        GroupDraft draft(kGroup, faces_.data(), nullptr, base_);
        draft.setOwner("alice");
        writeDraftFile("alice", QJsonObject{{"blocks", QJsonArray{QJsonArray{QJsonObject{{"text", "hi"}}, part}}}});

        QTextDocument back;
        back.setHtml(draft.restore().value("html").toString());
        MessageComposer composer(faces_.data());
        QVERIFY(composer.compose(back));
        for (const im_sdk::MessageElem& elem : composer.elems())
            QVERIFY2(elem.type == im_sdk::MessageElem::Text, qPrintable(elem.imageUrls[0] + elem.customData));
    }

    void emptyEditorAndSendingRemoveTheDraftAndItsPictures()
    {
        const QString picture = writePicture(dir_.filePath("p.png"), Qt::green);
        QTextDocument doc;
        insertImage(doc, QUrl::fromLocalFile(picture).toString());
        GroupDraft draft(kGroup, faces_.data(), nullptr, base_);
        draft.setOwner("alice");
        QVERIFY(draft.save(doc, {}));
        // The draft's picture copies live in a folder named after the encoded group id with a
        // .pictures suffix.
        const QString pictures = base_ + "/alice/drafts/%40TGS%23group1.pictures";
        QCOMPARE(QDir(pictures).entryList(QDir::Files).size(), 1);

        // A reply alone is worth keeping.
        QTextDocument empty;
        // An empty document with a reply still saves a draft, but the picture copies are removed.
        // An empty document with no reply removes the draft entirely.
        QVERIFY(draft.save(empty, {{"msgId", "7"}, {"name", "n"}}));
        QCOMPARE(draft.restore().value("reply").toMap().value("msgId").toString(), QString("7"));
        QCOMPARE(QDir(pictures).entryList(QDir::Files).size(), 0);

        QVERIFY(draft.save(empty, {}));
        QVERIFY(draft.restore().isEmpty());

        QVERIFY(draft.save(doc, {}));
        // discard removes both the draft and its pictures folder.
        draft.discard();
        QVERIFY(draft.restore().isEmpty());
        QVERIFY(!QFileInfo::exists(pictures));
    }

    // Changes are written a moment later, or at once on flush; a change of
    // user writes what was pending for the previous one, as theirs.
    void editsReachTheDiskOfTheirOwner()
    {
        // A QML TextEdit is created because edited takes a QQuickTextDocument rather than a plain
        // QTextDocument.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.12\nTextEdit { textFormat: TextEdit.RichText }", QUrl());
        QScopedPointer<QObject> editor(component.create());
        auto* doc = editor->property("textDocument").value<QQuickTextDocument*>();
        QVERIFY(doc);

        GroupDraft draft(kGroup, faces_.data(), nullptr, base_);
        draft.setOwner("alice");
        doc->textDocument()->setPlainText("typed");
        draft.edited(doc, {});
        // QTRY because edited writes only after a delay.
        QTRY_VERIFY(!draft.restore().isEmpty());

        doc->textDocument()->setPlainText("typed more");
        draft.edited(doc, {});
        // Changing the owner writes the pending typed more for the previous owner. The new owner
        // sees no draft, and switching back shows the previous owner's text.
        draft.setOwner("bob");
        QVERIFY(draft.restore().isEmpty());
        draft.setOwner("alice");
        QVERIFY(draft.restore().value("html").toString().contains("typed more"));
    }

private:
    // Writes a 40 x 30 picture filled with one colour; the result of save is not checked.
    static QString writePicture(const QString& path, Qt::GlobalColor colour)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        image.save(path);
        return path;
    }

    // Uses the same layout that save uses, base/user/drafts/<encoded group>.json, so restore reads
    // this file as the user's draft. A failing QVERIFY only returns from this helper.
    void writeDraftFile(const QString& user, const QJsonObject& draft)
    {
        const QString folder = base_ + "/" + user + "/drafts";
        QDir().mkpath(folder);
        QFile file(folder + "/%40TGS%23group1.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(draft).toJson());
    }

    // dir_ holds everything the tests write, including each round's base_ folder. faces_ is built
    // once and shared by every GroupDraft and MessageComposer.
    QTemporaryDir dir_;
    QScopedPointer<FaceImageParser> faces_;
    QString base_;
    int round_ = 0;
};

QTEST_MAIN(TestGroupDraft)

#include "tst_group_draft.moc"
