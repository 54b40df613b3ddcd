// The chat window as a person uses it: the parent client opens the real chat
// room on the local stack under the test's X display; the test clicks and
// types into it, looks at the screen, and checks what another member's room
// (the harness) received.
#include "crash_reports.h"
#include "ejabberd_fixture.h"
#include "harness_process.h"
#include "outside_member.h"
#include "parent_client.h"
#include "private_display.h"
#include "private_session_bus.h"
#include "stack_fixture.h"
#include "x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>
#include <velmoclient/api_manager.h>

namespace {

const QString kGroup = QStringLiteral("10001");
const QString kSelf = QStringLiteral("100001"); // "anchor", the group's owner
const QString kOther = QStringLiteral("100003"); // "viewer", played by the harness
const QString kSelfName = QStringLiteral("主播小林");
const QString kOutsider = QStringLiteral("100005"); // "host2", on a standard XMPP client

// The bottom of the message view, where the newest row ends.
const int kViewBottom = 680 - 156;

// Bubbles, the primary button of notice dialogs, and the border of context menus.
const QRgb kBubble = qRgb(0xF2, 0xF5, 0xF6);
const QRgb kAccent = qRgb(0xff, 0x48, 0x23);
const QRgb kMenuBorder = qRgb(0xe3, 0xe5, 0xe6);
// The picture this window sends.
const QRgb kSentPicture = qRgb(0x2a, 0x7f, 0xbf);
// The message view, below the title bar and above the send area.
const QRect kMessageView(0, 112, 450, kViewBottom - 112);
// Everything above the editor, whose blinking cursor never lets the window rest.
const QRect kAboveEditor(0, 0, 450, kViewBottom + 36);

// The disc behind the play icon of link cards.
const QRgb kPlayIconGrey = qRgb(0x99, 0x99, 0x99);
// The face colour of the local stack's emoticons.
const QRgb kEmoticonYellow = qRgb(0xff, 0xd5, 0x4f);
// The same disc over the seeded cover's flat orange (#ff9f43 at 60 %).
const QRgb kPlayIconOnCover = qRgb(0x99, 0x5f, 0x28);

// Window layout (450 × 680 at first): title bar 111 high under a 1 px inset,
// send area 156 high at the bottom with its tool row on top.
const QPoint kOnlineMembers(92, 81);
const QPoint kEmotionButton(28, 680 - 156 + 18);
const QPoint kPictureButton(64, 680 - 156 + 18);
const QPoint kEditor(225, 600);
const QPoint kBlackListTab(148, 62);
const QPoint kBackArrow(18, 18);

bool isEvent(const QJsonObject& e, const QString& name)
{
    return e.value("event").toString() == name;
}

HarnessProcess::Match receivedFrom(const QString& uid, const std::function<bool(const QString&)>& firstLine)
{
    return [=](const QJsonObject& e) {
        const QJsonObject f = e.value("fields").toObject();
        return isEvent(e, "rowInserted") && f.value("Uid").toString() == uid && firstLine(f.value("FirstLineMsg").toString());
    };
}

QString artifactDir()
{
    return qEnvironmentVariable("VELMO_TEST_BINARY_DIR", QDir::currentPath()) + "/artifacts/window_e2e";
}

} // namespace

class TestWindowE2e : public QObject {
    Q_OBJECT

private:
    PrivateDisplay display; // first made, last gone: everything else shows on it
    // A session bus of the test's own: without one the client's D-Bus library
    // forks a bus launcher from a process with threads, and under the
    // sanitizers that child can hang in the allocator, the window never shown.
    PrivateSessionBus bus;
    StackFixture stack;
    HarnessProcess other;
    QProcess client;
    QElapsedTimer stepClock;
    quint64 window = 0;
    QRect frame;
    QString picture;
    QJsonObject ownPicture; // the other member's row of our picture message

    QPoint at(const QPoint& p) const { return frame.topLeft() + p; }
    QRect at(const QRect& r) const { return r.translated(frame.topLeft()); }

    // What the parent client and its chat room printed, kept with the screenshots.
    static QString clientLog() { return artifactDir() + "/client.log"; }
    static bool clientLogged(const QString& text)
    {
        QFile file(clientLog());
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
    }

    QString shot(const QString& name, const QRect& area)
    {
        const QString file = artifactDir() + "/" + name + ".png";
        XSession::grab(area, file);
        return file;
    }

    // A notice dialog is drawn once its primary button shows solid.
    static bool waitForDialogDrawn(quint64 dialog)
    {
        const QRect box = XSession::geometry(dialog);
        return !XSession::waitForRun(box, QRect(QPoint(), box.size()), kAccent, 40).isNull();
    }

    // Right-presses at `point` (screen) and waits until the context menu
    // below it is drawn: its frame shows as a solid line at least `width`
    // long (solid only once the menu is fully opaque).
    bool openMenuAt(const QPoint& point, int width = 60)
    {
        const int top = point.y() - frame.y() - 2;
        const QRect below(0, top, frame.width(), frame.height() - 1 - top);
        const QImage before = XSession::grab(frame);
        XSession::click(point, 3);
        // A tip with the same frame may already show there: then the menu is
        // whatever changes.
        return XSession::findRun(before, below, kMenuBorder, width).isNull()
            ? !XSession::waitForRun(frame, below, kMenuBorder, width).isNull()
            : !XSession::waitForChange(at(kAboveEditor), before.copy(kAboveEditor)).isNull();
    }

    // Sends what the editor holds with the Enter key; the other member's row of it.
    QJsonObject sendWithEnter(const std::function<bool(const QString&)>& firstLine, int timeoutMs = 30000)
    {
        const int from = other.eventCount();
        XSession::focus(window);
        XSession::key("Return");
        return other.waitFor(receivedFrom(kSelf, firstLine), from, timeoutMs);
    }


private slots:
    // How long each step took, for the log: the steps wait on what the
    // window shows, never on a clock. The message list holds still while the
    // pointer rests on it (new messages wait under the tip): each step starts
    // with the pointer on the send area's hint, as a reader leaves it when
    // done reading, and the list lets what it held in a moment later, well
    // within what every step waits for.
    void init()
    {
        if (!frame.isNull()) {
            const QPoint hint = at(QPoint(60, 680 - 20));
            XSession::xdotool({"mousemove", QString::number(hint.x()), QString::number(hint.y())});
        }
        stepClock.start();
    }
    void cleanup() { qInfo("%s took %lld ms", QTest::currentTestFunction(), stepClock.elapsed()); }

    void initTestCase()
    {
        QVERIFY2(display.start(), qPrintable(display.errorString()));
        const QSize screen = XSession::screenSize();
        QVERIFY2(screen.height() >= 760, qPrintable(QString("the display is %1 × %2").arg(screen.width()).arg(screen.height())));
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        QVERIFY(other.start("viewer", stack.passwords.value("viewer"), kGroup, stack.path("member-viewer")));
        QVERIFY(!other.waitFor([](const QJsonObject& e) { return isEvent(e, "self") && e.value("uid").toString() == kOther; }).isEmpty());
        QVERIFY(!other.waitForEvent("ready").isEmpty());

        // History the window must show on entering.
        for (int i = 1; i <= 8; ++i) {
            const int from = other.eventCount();
            other.command({{"cmd", "send"}, {"text", QString("earlier message %1").arg(i)}});
            QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);
        }

        picture = stack.path("sunset.png");
        QImage image(160, 100, QImage::Format_RGB32);
        image.fill(QColor("#2a7fbf"));
        QVERIFY(image.save(picture));

        QVERIFY(bus.address().isEmpty() ? bus.start() : true);
        QVERIFY(ParentClient::start(client, stack, kGroup, bus.address(), clientLog(),
                                    QString("velmo-window-%1").arg(QCoreApplication::applicationPid())));
        window = ParentClient::waitForChatWindow();
        QVERIFY2(window, "the chat window did not appear with its group's name");
        frame = XSession::geometry(window);
        QVERIFY2(frame.width() >= 450 && frame.height() >= 680, qPrintable(QString("%1x%2").arg(frame.width()).arg(frame.height())));
        XSession::focus(window);
    }

    void cleanupTestCase()
    {
        if (window) {
            // The close button: the chat room ends, and the parent with it.
            XSession::click(at(QPoint(frame.width() - 19, 19)));
        }
        const bool ended = client.state() == QProcess::NotRunning || client.waitForFinished(20000);
        if (!ended) {
            client.kill();
            client.waitForFinished();
        }
        other.stop();
        const QStringList crashes = CrashReports::keep(stack.path("client-data"), artifactDir());
        stack.stop();
        for (const QString& report : crashes)
            qWarning().noquote() << report;
        QVERIFY2(crashes.isEmpty(), "the chat room crashed");
        // Closing the window leaves the group and ends the chat room and its parent.
        QVERIFY(ended);
        QVERIFY(clientLogged("leave group " + kGroup));
    }

    void historyIsShown()
    {
        // The first page renders: the message area holds the history's bubbles.
        const bool shown = XSession::waitForColour(frame, QRect(20, 120, 400, 390), kBubble, 4);
        XSession::waitUntilStill(at(kMessageView));
        shot("main-window", frame);
        QVERIFY(shown);
    }

    void textWithAnEmoticonReachesTheOther()
    {
        XSession::click(at(kEmotionButton));
        const QRect panelArea(frame.x(), frame.y() + 680 - 156 - 330, 360, 340);
        // The panel's grid shows the emoticons' names in grey.
        QVERIFY(XSession::waitForColour(panelArea, QRect(QPoint(), panelArea.size()), qRgb(0x99, 0x99, 0x99), 12));
        QVERIFY(!XSession::waitUntilStill(panelArea).isNull());
        shot("emotion-panel", panelArea);
        // First emoticon cell of the grid.
        XSession::click(QPoint(frame.x() + 8 + 10 + 31, frame.y() + 680 - 156 - 314 + 16 + 35));
        XSession::key("Escape");
        XSession::click(at(kEditor));
        XSession::type(" hello from the window");
        const QJsonObject row = sendWithEnter([](const QString& l) { return l.contains("hello from the window"); });
        QVERIFY2(!row.isEmpty(), "the other member did not receive the text");
        // The panel's first emoticon goes out as its code, ahead of the typed text.
        const QString firstLine = row.value("fields").toObject().value("FirstLineMsg").toString();
        QVERIFY2(firstLine.startsWith("[微笑]"), qPrintable(firstLine));
        // Our own row shows it as its picture, a yellow face.
        const bool faceShown = QTest::qWaitFor(
            [&] { return XSession::hasColour(XSession::grab(frame), QRect(20, 120, 420, 390), kEmoticonYellow, 20); }, 5000);
        shot("emoticon-row", frame);
        QVERIFY2(faceShown, "the sent emoticon is not shown in the window");
    }

    void pictureChosenInTheFileDialogReachesTheOther()
    {
        XSession::click(at(kPictureButton));
        const quint64 dialog = XSession::waitForWindow("^图片$", 10000);
        QVERIFY2(dialog, "the file dialog did not open");
        const QRect box = XSession::geometry(dialog);
        // The path field runs across the dialog's top bar.
        XSession::focus(dialog);
        XSession::click(QPoint(box.x() + box.width() / 2, box.y() + 16));
        XSession::key("ctrl+a");
        XSession::type(picture);
        XSession::key("Return");
        QVERIFY(XSession::waitUntilGone("^图片$"));
        const QJsonObject row = sendWithEnter([](const QString& l) { return l == "[图片]"; });
        QVERIFY2(!row.isEmpty(), "the other member did not receive the picture");
        QCOMPARE(row.value("fields").toObject().value("Img_Count").toInt(), 1);
        ownPicture = row.value("fields").toObject();
    }

    void doubleClickedPictureOpensTheViewer()
    {
        QVERIFY(!ownPicture.isEmpty());
        // Our newest row: a 160 × 100 picture in a bubble that ends left of our avatar.
        const QPoint picture(450 - 56 - 10 - 80, kViewBottom - 5 - 10 - 50);
        QVERIFY2(XSession::waitForColour(frame, QRect(picture - QPoint(20, 20), QSize(40, 40)), kSentPicture, 6),
                 "our picture row is not shown");
        QVERIFY(!XSession::waitUntilStill(at(kMessageView)).isNull());
        XSession::click(at(picture), 1, 2);
        const quint64 viewer = XSession::waitForWindow("^图片查看$", 10000);
        QVERIFY2(viewer, "the image viewer did not open");
        const QRect box = XSession::geometry(viewer);
        // The picture itself, in its own colour, inside the viewer.
        const bool shown = XSession::waitForColour(box, QRect(QPoint(), box.size()).adjusted(20, 40, -20, -20), kSentPicture, 6);
        shot("image-viewer", box);
        QVERIFY(shown);
        XSession::focus(viewer);
        XSession::key("Escape");
        QVERIFY(XSession::waitUntilGone("^图片查看$"));
    }

    void videoCardOpensTheVideoWindow()
    {
        QString host = ApiManager::getInstance()->environment().videoHost;
        if (!host.startsWith("http"))
            host.prepend("https://");
        const int from = other.eventCount();
        other.command({{"cmd", "send"}, {"text", host + "/show/v1001"}});
        QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);
        // The card's play icon (a grey disc) appears on its cover in our window.
        QPoint play;
        const QRect cards(60, 150, 220, kViewBottom - 150);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage window = XSession::grab(frame);
                         play = XSession::findRun(window, cards, kPlayIconOnCover, 30);
                         if (play.isNull())
                             play = XSession::findRun(window, cards, kPlayIconGrey, 30);
                         return !play.isNull();
                     },
                     30000),
                 "no video card");
        shot("video-card", frame);
        XSession::click(at(play + QPoint(0, 8)));
        const quint64 video = XSession::waitForWindow("^视频播放$", 20000);
        QVERIFY2(video, "the video window did not open");
        QVERIFY(clientLogged("/vod/stream"));
        const QRect box = XSession::geometry(video);
        // The test clip's colour bars (one of them pure yellow) show once it plays.
        const QRect picture(0, 40, box.width(), box.height() - 120);
        QVERIFY2(QTest::qWaitFor(
                     [&] { return !XSession::findRun(XSession::grab(box), picture, qRgb(0xff, 0xff, 0x00), 30, 24).isNull(); },
                     30000),
                 "the video does not play");
        shot("video-window", box);
        XSession::click(QPoint(box.right() - 18, box.y() + 19));
        QVERIFY(XSession::waitUntilGone("^视频播放$"));
    }

    void ownMessageIsTakenBack()
    {
        XSession::click(at(kEditor));
        XSession::type("take this back");
        const QJsonObject row = sendWithEnter([](const QString& l) { return l == "take this back"; });
        QVERIFY(!row.isEmpty());
        const QString id = row.value("fields").toObject().value("MsgUniqueId").toString();
        // Right press on our newest bubble, then the menu's "撤回" (回复, 撤回, 复制).
        const QPoint bubble = at(QPoint(370, kViewBottom - 40));
        QVERIFY2(XSession::waitForColour(frame, QRect(bubble - frame.topLeft() - QPoint(10, 10), QSize(20, 20)), kBubble, 4),
                 "our text row is not shown");
        QVERIFY(!XSession::waitUntilStill(at(kMessageView)).isNull());
        QVERIFY2(openMenuAt(bubble), "no context menu");
        shot("message-menu", frame);
        XSession::click(QPoint(frame.x() + 400, bubble.y() + 1 + 36 + 18));
        const quint64 dialog = XSession::waitForWindow("^提示$", 10000);
        QVERIFY2(dialog, "no confirmation for taking back");
        QVERIFY(waitForDialogDrawn(dialog));
        const QRect box = XSession::geometry(dialog);
        shot("notice-recall", box);
        const int from = other.eventCount();
        // "确定": 72 × 24, 14 px from the panel's right and bottom; the panel
        // is 375 × 159 inside a window 100 px larger.
        XSession::click(QPoint(box.x() + 50 + 375 - 14 - 36, box.y() + 50 + 159 - 14 - 12));
        const QJsonObject revoked = other.waitFor(
            [&](const QJsonObject& e) {
                const QJsonObject f = e.value("fields").toObject();
                return isEvent(e, "rowChanged") && f.value("MsgUniqueId").toString() == id && f.value("RevorkType").toInt() != 0;
            },
            from, 20000);
        QVERIFY2(!revoked.isEmpty(), "the other member still shows the message");
        QVERIFY(XSession::waitUntilGone("^提示$"));
    }

    void reportWithoutAReasonIsHeldBack()
    {
        const int from = other.eventCount();
        other.command({{"cmd", "send"}, {"text", "report me"}});
        QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);
        // Their newest bubble; the menu offers 回复, 撤回, 复制, 举报.
        const QPoint bubble = at(QPoint(100, kViewBottom - 40));
        QVERIFY2(XSession::waitForColour(frame, QRect(bubble - frame.topLeft() - QPoint(10, 10), QSize(20, 20)), kBubble, 4),
                 "their text row is not shown");
        QVERIFY(!XSession::waitUntilStill(at(kMessageView)).isNull());
        QVERIFY2(openMenuAt(bubble), "no context menu");
        XSession::click(QPoint(bubble.x() + 40, bubble.y() + 1 + 3 * 36 + 18));
        const quint64 dialog = XSession::waitForWindow("^举报$", 10000);
        QVERIFY2(dialog, "no report dialog");
        QVERIFY(waitForDialogDrawn(dialog));
        const QRect box = XSession::geometry(dialog);
        shot("notice-report", box);
        XSession::click(QPoint(box.x() + 50 + 375 - 14 - 36, box.y() + 50 + 284 - 14 - 12));
        // The dialog's own toast, and the dialog stays.
        const bool toast = !XSession::waitForRun(box, QRect(QPoint(), box.size()), qRgb(0xff, 0x5e, 0x24), 60, 5000).isNull();
        shot("notice-report-refused", box);
        QVERIFY(toast);
        QVERIFY(XSession::findWindow("^举报$"));
        XSession::focus(dialog);
        XSession::key("Escape");
        QVERIFY(XSession::waitUntilGone("^举报$"));
    }

    void memberPanelBlackListsAndReleasesAMember()
    {
        XSession::click(at(kOnlineMembers));
        // The owner sees the tab row with the current tab underlined in orange
        // (on a loaded machine the page can take more than a second to show).
        const QRect underline(30, 80, 80, 12);
        QVERIFY(XSession::waitForColour(frame, underline, kAccent, 30));

        // Row 3 of the member list (owner, admin, then the other member),
        // once the list has come in: its name in the row.
        const QPoint row = at(QPoint(120, 36 + 59 + 2 * 52 + 26));
        QVERIFY2(QTest::qWaitFor([&] {
                     return XSession::hasColour(XSession::grab(frame), QRect(row - frame.topLeft() - QPoint(60, 12), QSize(200, 24)),
                                                qRgb(0x33, 0x33, 0x33), 60);
                 }, 10000),
                 "the member list did not fill");
        XSession::waitUntilStill(at(kAboveEditor));
        shot("member-panel", frame);
        QVERIFY2(openMenuAt(row, 100), "no member menu");
        XSession::click(row + QPoint(30, 1 + 18));
        quint64 dialog = XSession::waitForWindow("^加入黑名单$", 10000);
        QVERIFY2(dialog, "no black-list dialog");
        QVERIFY(waitForDialogDrawn(dialog));
        QRect box = XSession::geometry(dialog);
        // The duration box, then its first entry ("10分钟") once the list is open.
        QImage before = XSession::grab(box);
        XSession::click(QPoint(box.x() + 50 + 14 + 173, box.y() + 50 + 37 + 54 + 20));
        QVERIFY2(!XSession::waitForChange(box, before).isNull(), "the duration list did not open");
        before = XSession::grab(box);
        XSession::click(QPoint(box.x() + 50 + 100, box.y() + 50 + 37 + 54 + 39 + 18));
        QVERIFY2(!XSession::waitForChange(box, before).isNull(), "the duration list did not close");
        shot("notice-black-list", box);
        const int from = other.eventCount();
        XSession::click(QPoint(box.x() + 50 + 375 - 14 - 36, box.y() + 50 + 263 - 14 - 12));
        const QJsonObject muted = other.waitFor(
            [](const QJsonObject& e) { return isEvent(e, "shutupTime") && e.value("time").toInt() > 0; }, from, 20000);
        QVERIFY2(!muted.isEmpty(), "the other member was not black-listed");
        QVERIFY(XSession::waitUntilGone("^加入黑名单$"));

        XSession::click(at(kBlackListTab));
        QVERIFY(XSession::waitForColour(frame, QRect(120, 80, 80, 12), kAccent, 30));
        // Its entry comes in with the end of the black-listing in grey.
        const bool listed = XSession::waitForColour(frame, QRect(220, 140, 220, 35), qRgb(0x99, 0x99, 0x99), 12);
        XSession::waitUntilStill(at(kAboveEditor));
        shot("black-list", frame);
        QVERIFY2(listed, "the black list does not show the member");

        // Its first entry, released again.
        const QPoint entry = at(QPoint(120, 36 + 52 + 43 + 26));
        QVERIFY2(openMenuAt(entry, 100), "no black-list menu");
        XSession::click(entry + QPoint(30, 1 + 18));
        dialog = XSession::waitForWindow("^移出黑名单$", 10000);
        QVERIFY2(dialog, "no dialog to release the member");
        QVERIFY(waitForDialogDrawn(dialog));
        box = XSession::geometry(dialog);
        shot("notice-release", box);
        XSession::click(QPoint(box.x() + 50 + 375 - 14 - 36, box.y() + 50 + 263 - 14 - 12));
        // The dialog closes only on the service's success; the list reloads empty.
        QVERIFY2(XSession::waitUntilGone("^移出黑名单$", 20000), "the release was not confirmed");
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage list = XSession::grab(frame);
                return !XSession::hasColour(list, QRect(220, 140, 220, 35), qRgb(0x99, 0x99, 0x99), 12);
            },
            10000));
        shot("black-list-released", frame);

        // Back to the conversation: the tab row goes.
        XSession::click(at(kBackArrow));
        const QRect tabs(30, 80, 170, 12);
        const bool back = QTest::qWaitFor(
            [&] { return !XSession::hasColour(XSession::grab(frame), tabs, qRgb(0xff, 0x48, 0x23), 30); }, 5000);
        shot("member-panel-left", frame);
        QVERIFY2(back, "the member panel did not close");
    }

    void pinnedNoticeOpensItsDialog()
    {
        // "展开" lists every pinned notice, so the first row stays put for the click.
        const QPoint toggle = at(QPoint(410, 111 + 18));
        const QImage collapsed = XSession::grab(at(kMessageView));
        XSession::click(toggle);
        QVERIFY2(!XSession::waitForChange(at(kMessageView), collapsed).isNull(), "the pinned notices did not unfold");
        shot("pinned-notices", frame);
        XSession::click(at(QPoint(100, 111 + 18)));
        const quint64 dialog = XSession::waitForWindow("^开播通知$", 10000);
        QVERIFY2(dialog, "the pinned notice did not open");
        // Its content in the dialog's dark text.
        const QRect box = XSession::geometry(dialog);
        const bool content = XSession::waitForColour(box, QRect(60, 100, 360, 60), qRgb(0x33, 0x33, 0x33), 30);
        XSession::waitUntilStill(box);
        shot("notice-pinned", box);
        QVERIFY(content);
        XSession::focus(dialog);
        XSession::key("Escape");
        QVERIFY(XSession::waitUntilGone("^开播通知$"));
        const QImage unfolded = XSession::grab(at(kMessageView));
        XSession::click(toggle);
        QVERIFY2(!XSession::waitForChange(at(kMessageView), unfolded).isNull(), "the pinned notices did not fold");
    }

    void mentionWhileScrolledUpShowsTheTip()
    {
        const QImage atTheEnd = XSession::grab(at(kMessageView));
        XSession::click(at(QPoint(225, 300)), 4, 12);
        QVERIFY2(!XSession::waitForChange(at(kMessageView), atTheEnd).isNull(), "the view did not scroll up");
        const int from = other.eventCount();
        other.command({{"cmd", "send"}, {"text", "@" + kSelfName + " nice picture"}, {"at", kSelf}});
        QCOMPARE(other.waitForEvent("sent", from).value("result").toInt(), 0);
        // The tip sits at the view's bottom right with its orange text.
        const QRect tip(150, kViewBottom - 50, 280, 40);
        const bool tipShown = XSession::waitForColour(frame, tip, kAccent, 30, 20000);
        XSession::waitUntilStill(at(kMessageView));
        shot("mention-tip", frame);
        QVERIFY(tipShown);
        // Clicking it brings the mention, the newest row, into view: the tip goes.
        XSession::click(at(QPoint(400, kViewBottom - 14 - 17)));
        QVERIFY(QTest::qWaitFor(
            [&] { return !XSession::hasColour(XSession::grab(frame), tip, qRgb(0xff, 0x48, 0x23), 30); },
            5000));
        shot("mention-seen", frame);
    }

    // A member on a standard XMPP client (slixmpp) writes plain text and
    // shares a picture by HTTP upload: both show as rows like anyone else's.
    void outsideMemberWritesFromAStandardClient()
    {
        OutsideMember outside(*stack.server, kOutsider, kGroup);
        QVERIFY(outside.start());
        const int from = other.eventCount();
        QVERIFY(outside.say("o1", "hello from a standard XMPP client") > 0);
        const QString path = stack.path("outside.png");
        QImage image(160, 100, QImage::Format_RGB32);
        image.fill(QColor("#3cb371"));
        QVERIFY(image.save(path));
        outside.command({{"cmd", "upload"}, {"ref", "o2"}, {"path", path}, {"service", stack.server->uploadDomain()}});
        // The other member's room takes both in as rows from the outside member.
        QVERIFY(!other.waitFor(receivedFrom(kOutsider, [](const QString& l) { return l.contains("standard XMPP"); }),
                               from, 20000).isEmpty());
        QVERIFY(!other.waitFor(receivedFrom(kOutsider, [](const QString& l) { return !l.contains("standard XMPP"); }),
                               from, 20000).isEmpty());
        // Our window shows the picture in the outside member's row (the view
        // may still be where the mention left it: scroll to the newest rows).
        // The list holds what arrives while the pointer rests on it, so the
        // pointer then leaves it for the title bar.
        bool shown = false;
        for (int turn = 0; turn < 4 && !shown; ++turn) {
            XSession::click(at(QPoint(225, 300)), 5, 6);
            const QPoint titleBar = at(QPoint(225, 40));
            XSession::xdotool({"mousemove", QString::number(titleBar.x()), QString::number(titleBar.y())});
            shown = QTest::qWaitFor(
                [&] {
                    return XSession::hasColour(XSession::grab(frame), QRect(20, 120, 400, 390), qRgb(0x3c, 0xb3, 0x71), 6);
                },
                5000);
        }
        shot("outside-member", frame);
        QVERIFY(shown);
    }

    // Last: both notices end the window.
    void logoutAndForcedOutNoticesCloseTheWindow()
    {
        // The parent hands over a token that is no longer valid: logged out.
        client.write("raw 20 {\"token\":{}}\n");
        quint64 notice = XSession::waitForWindow("^提示$", 15000);
        QVERIFY2(notice, "no logout notice");
        QVERIFY(waitForDialogDrawn(notice));
        shot("notice-logged-out", XSession::geometry(notice));

        // The same user logs in elsewhere: this window's session is ended and
        // the forced-out notice takes the logout notice's place.
        HarnessProcess elsewhere;
        QVERIFY(elsewhere.start("anchor", stack.passwords.value("anchor"), kGroup, stack.path("member-anchor")));
        QVERIFY(!elsewhere.waitForEvent("ready", 0, 30000).isEmpty());
        const quint64 loggedOut = notice;
        QVERIFY2(QTest::qWaitFor([&] { return (notice = XSession::findWindow("^提示$")) != 0 && notice != loggedOut; }, 20000),
                 "no forced-out notice");
        QVERIFY(waitForDialogDrawn(notice));
        const QRect box = XSession::geometry(notice);
        shot("notice-forced-out", box);

        // "确定" closes the notice and the chat window with it.
        XSession::click(QPoint(box.x() + 50 + 375 - 14 - 36, box.y() + 50 + 159 - 14 - 12));
        QVERIFY(XSession::waitUntilGone("^提示$"));
        // With its only room closed the chat room process ends, and the parent with it.
        QVERIFY(client.waitForFinished(20000));
        window = 0;
        elsewhere.stop();
    }
};

QTEST_GUILESS_MAIN(TestWindowE2e)
#include "tst_window_e2e.moc"
