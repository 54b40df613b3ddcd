// Sending from the input area: the editor's document becomes one IM message
// under the sending rules; the service's answer completes the local copy.
#include "chatroom/chat_room.h"
#include "channel/client_user_info.h"
#include "emoticon/emoticon_image_provider.h"
#include "hostile_pictures.h"
#include "im/im_sdk.h"
#include "chatroom/paste_preparer.h"
#include "rich_editor.h"
#include "room_fixture.h"
#include "send_expectations.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QtTest>
#include <imsdk_double.h>

using namespace sdk_json;

class TestChatRoomSend : public QObject {
    Q_OBJECT

private slots:
    // Runs once for all tests. It writes the shared picture files, a 16 x 16 animated GIF with 3
    // frames, and a copy of the PNG padded to one byte past the size limit. Later tests only read
    // these paths.
    void initTestCase()
    {
        QVERIFY(fixture.setUp());
        files = fixture.writePictureFiles();
        QVERIFY(files.written());
        animation = fixture.writeFile("animation.gif", hostile_pictures::animatedGif(16, 16, 3));
        QFile png(files.picture);
        QVERIFY(png.open(QIODevice::ReadOnly));
        // 5 * 1024 * 1024 + 1 = 5242881 bytes, which is one byte over the 5242880 that
        // pictureSizeLimitIsFiveMebibytes shows is still accepted.
        oversizedFile = fixture.writeFile("large.png", hostile_pictures::paddedTo(png.readAll(), 5 * 1024 * 1024 + 1));
    }

    // Each test starts with no recorded IM calls, a fresh room and a new editor. Because of this,
    // lastCall and callsOf only ever see calls made by the current test.
    void init()
    {
        imsdk_double::clearCalls();
        // Resets the second value to empty, so the "8801" set in
        // aFullMessageBecomesTheExactLibraryJson does not carry into later tests.
        ClientUserInfo::instance()->setInfo(true, QString());
        // This is the default answer to any HTTP request the room makes.
        // theServicesAnswerCompletesTheLocalCopy replaces it partway through.
        fixture.server().reply(R"({"error":0,"msg":"","data":{}})");
        room = fixture.freshRoom(2);
        QVERIFY(room);
        editor.reset(new Editor);
        QVERIFY(editor->doc);
    }

    // The room is left before it is destroyed, so each test ends through the same leave path that
    // theDraftIsTheUsersUntilSent checks for draft writing.
    void cleanup()
    {
        room->leave();
        room.reset();
    }

    // One document uses every kind of content: padded text, an emoticon, an in-domain link, a
    // local picture, a second block and a web picture. It is sent with a reply map, and the exact
    // JSON handed to the library is compared.
    void aFullMessageBecomesTheExactLibraryJson()
    {
        ClientUserInfo::instance()->setInfo(true, "8801");
        editor->text("  hi ").image(fixture.smileUrl()).text(" see https://live.localhost:8443/8801 ");
        editor->image("file://" + files.picture).text("after").newBlock().image("https://img.localhost/w.png");
        const QVariantMap reply{{"replyName", "Seven"}, {"replyContent", "earlier"}, {"replyMsgId", "42"},
                                {"replyMsgSeq", "7"}};
        QSignalSpy received(room.get(), &ChatRoom::newMessageReceived);

        QCOMPARE(room->sendMessage(editor->doc, reply, "u7"), 0);

        // Argument 2 of the recorded send call is the message JSON. Argument 0 is the group id,
        // checked below as g1.
        const QString json = imsdk_double::lastCall("TIMMsgSendNewMsg").args.value(2);
        const QJsonObject sent = QJsonDocument::fromJson(json.toUtf8()).object();
        const QJsonObject custom =
            QJsonDocument::fromJson(sent.value("message_cloud_custom_str").toString().toUtf8()).object();
        // The send stamps the current time into the custom string. The test reads that time back,
        // requires it to be within 60000 ms of now, and builds the expected JSON with the same
        // value, so the byte-for-byte comparison does not depend on the clock.
        const qint64 time = static_cast<qint64>(custom.value("time").toDouble());
        QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - time) < 60000);
        const QString expected = expectedFullMessageJson(time, files.picture);
        QCOMPARE(json, expected);
        QCOMPARE(imsdk_double::lastCall("TIMMsgSendNewMsg").args.value(0), QString("g1"));

        // The local copy is shown at once, as the user's own.
        QCOMPARE(room->messageList()->rowCount(), 1);
        const ChatMessage& row = room->messageList()->messageAt(0);
        QVERIFY(row.isSelf);
        // Two pictures are counted, the local file and the web address. The emoticon is not
        // counted; it becomes part of the text.
        QCOMPARE(row.imgCount, 2);
        // The copy shows the picture just composed from its file.
        QCOMPARE(row.content.value(1).toMap().value("content").toString(), "file://" + files.picture);
        // The row's uid is u1, not the u7 passed to sendMessage.
        QCOMPARE(row.uid, QString("u1"));
        QCOMPARE(received.count(), 1);
        // The send also causes an HTTP request. The report path is checked with QTRY because that
        // request arrives asynchronously.
        QVERIFY(fixture.server().waitForRequests(1));
        QTRY_VERIFY(fixture.requested("/report/intake"));
    }

    // Three emoticons and nothing else collapse into one text element whose content is their
    // tokens in order, [smile][smile][cry]. No at-user array is added.
    void onlyEmoticonsAreAText()
    {
        editor->image(fixture.smileUrl()).image(fixture.smileUrl()).image(fixture.cryUrl());
        QCOMPARE(room->sendMessage(editor->doc), 0);
        const QJsonObject sent =
            QJsonDocument::fromJson(imsdk_double::lastCall("TIMMsgSendNewMsg").args.value(2).toUtf8()).object();
        QCOMPARE(sent.value("message_elem_array").toArray(),
                 QJsonArray({QJsonObject{{"elem_type", 0}, {"text_elem_content", "[smile][smile][cry]"}}}));
        QVERIFY(!sent.contains("message_group_at_user_array"));
    }

    // Ten pictures is the most that is accepted; case 0 of refusedDocumentsSendNothing shows that
    // eleven are refused.
    void tenPicturesAreSent()
    {
        for (int i = 0; i < 10; ++i)
            editor->image("file://" + files.picture);
        QCOMPARE(room->sendMessage(editor->doc), 0);
        const QJsonObject sent =
            QJsonDocument::fromJson(imsdk_double::lastCall("TIMMsgSendNewMsg").args.value(2).toUtf8()).object();
        QCOMPARE(sent.value("message_elem_array").toArray().size(), 10);
    }

    // A multi-frame GIF is accepted and sent as a single element.
    void anAnimatedPictureIsSent()
    {
        editor->image("file://" + animation);
        QCOMPARE(room->sendMessage(editor->doc), 0);
        const QJsonObject sent =
            QJsonDocument::fromJson(imsdk_double::lastCall("TIMMsgSendNewMsg").args.value(2).toUtf8()).object();
        QCOMPARE(sent.value("message_elem_array").toArray().size(), 1);
    }


    // kind chooses the document built by the switch in refusedDocumentsSendNothing. error is the
    // exact text that showErrorMsg must carry.
    void refusedDocumentsSendNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("eleventh picture") << 0 << "一次最多发送10张图片";
        QTest::newRow("missing file") << 1 << "图片路径异常";
        // Rows 2 to 4 use a foreign host, a foreign host with the allowed name only in its path,
        // and a host that merely starts with the allowed name. All three are refused, so the
        // allowed name appearing somewhere in the address is not enough.
        QTest::newRow("foreign link") << 2 << "暂不支持非Velmo链接";
        QTest::newRow("domain in path") << 3 << "暂不支持非Velmo链接";
        QTest::newRow("domain as host prefix") << 4 << "暂不支持非Velmo链接";
        // White space spread over two blocks is refused with the same text as a completely empty
        // document.
        QTest::newRow("white space") << 5 << "不能发送空白消息";
        QTest::newRow("empty") << 6 << "不能发送空白消息";
        QTest::newRow("foreign link after a picture") << 7 << "暂不支持非Velmo链接";
    }

    // Every refusal returns -1, emits exactly one error, makes no library send call and adds no
    // local row.
    void refusedDocumentsSendNothing()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        switch (kind) {
        case 0:
            editor->text("fine text");
            for (int i = 0; i < 11; ++i)
                editor->image("file://" + files.picture);
            break;
        // gone.png is never written, so the picture points at a path that does not exist.
        case 1: editor->text("look").image("file://" + fixture.tempPath() + "/gone.png"); break;
        case 2: editor->text("see https://evil.example/x"); break;
        case 3: editor->text("see https://evil.example/localhost"); break;
        case 4: editor->text("see https://localhost.evil.example/x"); break;
        case 5: editor->text("  \t ").newBlock().text(" "); break;
        case 6: break;
        // Kind 7: a valid picture earlier in the document does not excuse a foreign link that
        // follows it.
        default: editor->image("file://" + files.picture).text("then https://evil.example/"); break;
        }
        QSignalSpy errors(room.get(), &ChatRoom::showErrorMsg);
        QCOMPARE(room->sendMessage(editor->doc), -1);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), error);
        QVERIFY(imsdk_double::callsOf("TIMMsgSendNewMsg").isEmpty());
        QCOMPARE(room->messageList()->rowCount(), 0);
    }

    // What a crafted paste or document can put in the editor as a picture:
    // none of it may reach the IM library as a file to upload.
    void onlyRealPicturesAreUploaded_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("workingDir"); // empty: unchanged
        QTest::newRow("system file") << "file:///etc/passwd" << "";
        // The working directory is switched to the fixture's temp folder so the bare name could
        // resolve to a file there. It must still be refused.
        QTest::newRow("relative name of a real picture") << "picture.png" << fixture.tempPath();
        QTest::newRow("directory") << "file://" + fixture.tempPath() << "";
        QTest::newRow("text named .png") << "file://" + files.notAPicture << "";
        QTest::newRow("picture over 5 MiB") << "file://" + oversizedFile << "";
        QTest::newRow("50000 x 50000 header") << "file://" + files.pixelBomb << "";
        QTest::newRow("1-pixel frames on an 8192 x 8192 screen") << "file://" + files.canvasBomb << "";
        // A file URL that carries a host part, such as a network share, is refused like the other
        // rows.
        QTest::newRow("network share") << "file://server/share/picture.png" << "";
    }

    // Each source is put after some text. Every row must end with the same picture-path error and
    // no send call.
    void onlyRealPicturesAreUploaded()
    {
        QFETCH(QString, source);
        QFETCH(QString, workingDir);
        const QString before = QDir::currentPath();
        if (!workingDir.isEmpty())
            QVERIFY(QDir::setCurrent(workingDir));
        editor->text("look").image(source);
        QSignalSpy errors(room.get(), &ChatRoom::showErrorMsg);
        const int result = room->sendMessage(editor->doc);
        // The working directory is restored before any QCOMPARE. A failing compare returns from
        // the function, and without this the directory would stay changed for every later test.
        QDir::setCurrent(before);
        QCOMPARE(result, -1);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QString("图片路径异常"));
        QVERIFY(imsdk_double::callsOf("TIMMsgSendNewMsg").isEmpty());
    }

    // A room built from a bare group id and never started refuses the send, and so does a started
    // room given a null document. Both return -1 without emitting showErrorMsg.
    void aRoomNotStartedRefusesSilently()
    {
        ChatRoom idle("g2");
        QSignalSpy errors(&idle, &ChatRoom::showErrorMsg);
        editor->text("hello");
        QCOMPARE(idle.sendMessage(editor->doc), -1);
        QCOMPARE(room->sendMessage(nullptr), -1);
        QCOMPARE(errors.count(), 0);
        QVERIFY(imsdk_double::callsOf("TIMMsgSendNewMsg").isEmpty());
    }

    // The draft is the logged-in user's; a send the service took forgets it,
    // a refused one keeps it, and leaving writes what was pending.
    void theDraftIsTheUsersUntilSent()
    {
        // The draft's owner is the IM library's self id, which must be non-empty for the draft to
        // be stored per user.
        QVERIFY(!im_sdk::selfUserId().isEmpty());
        QCOMPARE(room->draft()->owner(), im_sdk::selfUserId());
        editor->text("draft text");
        QVERIFY(room->draft()->save(*editor->doc->textDocument(), {}));
        // The library code 6017 comes back unchanged and the draft survives. After the code is
        // reset to 0, a successful send clears the draft.
        imsdk_double::setReturnCode("TIMMsgSendNewMsg", 6017);
        QCOMPARE(room->sendMessage(editor->doc), 6017);
        imsdk_double::setReturnCode("TIMMsgSendNewMsg", 0);
        QVERIFY(!room->draft()->restore().isEmpty());
        QCOMPARE(room->sendMessage(editor->doc), 0);
        QVERIFY(room->draft()->restore().isEmpty());

        // The editor still holds the earlier text after the send, so appending gives draft text
        // and more. edited only schedules the write; leave flushes it.
        editor->text(" and more");
        room->draft()->edited(editor->doc, {});
        room->leave();
        QVERIFY(room->draft()->restore().value("html").toString().contains("draft text and more"));
        // Discarded so no draft is left on disk for later tests of the same user.
        room->draft()->discard();
    }

    // The library's code is returned to the caller, but the local row has already been added, so
    // the row count is 1.
    void aLibraryRefusalIsReturned()
    {
        imsdk_double::setReturnCode("TIMMsgSendNewMsg", 6017);
        editor->text("hello");
        QCOMPARE(room->sendMessage(editor->doc), 6017);
        imsdk_double::setReturnCode("TIMMsgSendNewMsg", 0);
        QCOMPARE(room->messageList()->rowCount(), 1);
    }

    // The outcomes of a send as the library answers it. Columns: its code,
    // the id its answer carries (none when the message never left), the
    // errors shown, the rows left beside an earlier one, and whether the
    // user's mute end is asked for.
    void theServicesAnswerCompletesTheLocalCopy_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<quint64>("uniqueId");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("muteQuery");
        QTest::newRow("sent") << 0 << quint64(900) << QStringList() << 2 << false;
        // A refusal for sensitive content removes the local copy, leaving only the earlier row.
        QTest::newRow("sensitive") << 10103 << quint64(900) << QStringList{"发言存在敏感内容"} << 1 << false;
        QTest::newRow("not a member") << 10007 << quint64(900) << QStringList{"该用户已不在本群"} << 2 << false;
        // Muted: no error text is shown. Instead the user's mute end is requested, and the reply's
        // data value is stored as shutupTime.
        QTest::newRow("muted") << 10017 << quint64(900) << QStringList() << 2 << true;
        // Offline: the answer carries id 0, so the row's id is not compared.
        QTest::newRow("offline") << 6019 << quint64(0) << QStringList{"网络连接已断开，消息未发出"} << 2 << false;
    }

    // An earlier message is delivered first so the local copy is row 1. The server requests are
    // then cleared, so only requests caused by the completion are seen.
    void theServicesAnswerCompletesTheLocalCopy()
    {
        QFETCH(int, code);
        QFETCH(quint64, uniqueId);
        QFETCH(QStringList, errors);
        QFETCH(int, rows);
        QFETCH(bool, muteQuery);
        QVERIFY(deliver(message(1, QJsonArray{textElem("earlier")})));
        editor->text("mine");
        QSignalSpy shown(room.get(), &ChatRoom::showErrorMsg);
        QSignalSpy received(room.get(), &ChatRoom::newMessageReceived);
        QCOMPARE(room->sendMessage(editor->doc), 0);
        QCOMPARE(room->messageList()->rowCount(), 2);
        fixture.server().requests.clear();
        // This data value is what the mute query stores, and it is compared with shutupTime below.
        fixture.server().reply(R"({"error":0,"msg":"","data":1900000000})");

        const imsdk_double::Call send = imsdk_double::lastCall("TIMMsgSendNewMsg");
        const QJsonObject sent = QJsonDocument::fromJson(send.args.value(2).toUtf8()).object();
        // The echo reuses the sent elements and custom string so the room can match it to its
        // local copy. Its status is 2 for code 0 and 3 otherwise, mirroring what the row must end
        // with.
        QJsonObject echo = message(uniqueId, sent.value("message_elem_array").toArray(),
                                   {{"message_is_from_self", true},
                                    {"message_status", code == 0 ? 2 : 3},
                                    {"message_sender", "u1"},
                                    {"message_cloud_custom_str", sent.value("message_cloud_custom_str")}});
        imsdk_double::complete(send, code, "result", QJsonDocument(echo).toJson(QJsonDocument::Compact));

        QStringList texts;
        for (const QVariantList& args : shown)
            texts << args.first().toString();
        QCOMPARE(texts, errors);
        QCOMPARE(room->messageList()->rowCount(), rows);
        // Completing the send updates the existing row and does not emit newMessageReceived a
        // second time.
        QCOMPARE(received.count(), 1); // the local copy only
        if (rows == 2) {
            const ChatMessage& row = room->messageList()->messageAt(1);
            if (uniqueId != 0)
                QCOMPARE(row.msgUniqueId, uniqueId);
            QCOMPARE(row.sendCode, code);
            QCOMPARE(row.msgStatus, code == 0 ? 2 : 3);
        }
        if (muteQuery) {
            QTRY_COMPARE(room->userInfo()->shutupTime(), 1900000000);
            QVERIFY(fixture.requested("/group/shuttime"));
        } else {
            QVERIFY(fixture.passSentinel(901));
            QVERIFY(!fixture.requested("/group/shuttime"));
        }
    }

    // The limit is inclusive: exactly 5242880 bytes passes, and 5242881 is too large.
    void pictureSizeLimitIsFiveMebibytes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("exactly 5 MiB") << qint64(5 * 1024 * 1024) << false;
        QTest::newRow("one byte more") << qint64(5 * 1024 * 1024 + 1) << true;
        QTest::newRow("small") << qint64(10) << false;
    }

    void pictureSizeLimitIsFiveMebibytes()
    {
        QFETCH(qint64, size);
        QFETCH(bool, tooLarge);
        const QString path = fixture.tempPath() + "/sized.png";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize alone sets the length. The content is not a picture, so only the byte size is
        // being judged.
        QVERIFY(file.resize(size));
        file.close();
        QCOMPARE(room->isFileOutOfSize("file://" + path), tooLarge);
        // A file that does not exist is reported as not oversized. It is refused elsewhere, by the
        // path check seen in refusedDocumentsSendNothing.
        QVERIFY(!room->isFileOutOfSize("file://" + fixture.tempPath() + "/missing.png"));
    }

    // A pasted bitmap is kept until the send that carries it has completed,
    // then removed; a picture file the user chose stays where it is.
    void aPastedPictureIsRemovedOnceSent()
    {
        // An 8 x 8 bitmap pasted as image data is written by PastePreparer to a file. The prepared
        // html holds exactly one file URL pointing to it.
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::green);
        QMimeData data;
        data.setImageData(image);
        QScopedPointer<QMimeData> prepared(PastePreparer::prepare(&data));
        QVERIFY(prepared);
        const QStringList sources = imageSources(prepared->html());
        QCOMPARE(sources.size(), 1);
        const QString pasted = QUrl(sources.first()).toLocalFile();
        QVERIFY(QFile::exists(pasted));

        editor->image(sources.first()).image("file://" + files.picture);
        QCOMPARE(room->sendMessage(editor->doc), 0);
        // The pasted file is still there after sendMessage returns. It is only removed after the
        // library completes the send with code 0.
        QVERIFY(QFile::exists(pasted)); // the library reads it while uploading
        const imsdk_double::Call send = imsdk_double::lastCall("TIMMsgSendNewMsg");
        const QJsonObject sent = QJsonDocument::fromJson(send.args.value(2).toUtf8()).object();
        const QJsonObject echo = message(901, sent.value("message_elem_array").toArray(),
                                         {{"message_is_from_self", true},
                                          {"message_status", 2},
                                          {"message_sender", "u1"},
                                          {"message_cloud_custom_str", sent.value("message_cloud_custom_str")}});
        imsdk_double::complete(send, 0, "result", QJsonDocument(echo).toJson(QJsonDocument::Compact));
        // QTRY because the removal may happen after complete returns.
        QTRY_VERIFY(!QFile::exists(pasted));
        QVERIFY(QFile::exists(files.picture));
    }

    // Html pasted with a system-file image produces one error. The clipboard html is rewritten
    // without that image while the plain text stays. A second parsePaste finds nothing left to
    // remove, so no second error appears.
    void aRefusedPastePictureIsToldOnce()
    {
        // QClipboard::setMimeData takes ownership of this object, so it is not deleted here.
        auto* data = new QMimeData;
        data->setHtml("<p>a<img src='file:///etc/passwd'></p>");
        data->setText("a");
        QGuiApplication::clipboard()->setMimeData(data);
        QSignalSpy errors(room.get(), &ChatRoom::showErrorMsg);
        room->parsePaste();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QString("已移除无法发送的图片"));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->html().contains("passwd"));
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->text(), QString("a"));
        room->parsePaste();
        QCOMPARE(errors.count(), 1);
    }

    // Plain text that is a picture's file URL is rewritten into an img element. A later parsePaste
    // sees that html as its own and leaves it alone. copyMessage places the given html on the
    // clipboard as is.
    void theClipboardIsRewrittenAndCopied()
    {
        auto* data = new QMimeData;
        data->setText("file://" + files.picture);
        QGuiApplication::clipboard()->setMimeData(data);
        room->parsePaste();
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->html(), "<img src=\"file://" + files.picture + "\"/>");
        // The next activation keeps the picture it put there itself.
        QSignalSpy errors(room.get(), &ChatRoom::showErrorMsg);
        room->parsePaste();
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->html(), "<img src=\"file://" + files.picture + "\"/>");
        QCOMPARE(errors.count(), 0);

        room->copyMessage("<b>hi</b>");
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->html(), QString("<b>hi</b>"));
    }

private:
    RoomFixture fixture;
    std::unique_ptr<ChatRoom> room;
    QScopedPointer<Editor> editor;
    // The picture paths, animation and oversizedFile are written once in initTestCase and shared
    // by all tests; room and editor are replaced in init.
    RoomFixture::PictureFiles files;
    QString animation;

    QString oversizedFile;
};

QTEST_MAIN(TestChatRoomSend)
#include "tst_chat_room_send.moc"
