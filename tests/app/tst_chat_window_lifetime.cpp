// The chat window main.qml makes for each room, over the IM double: it lives
// as long as its room, whatever the script engine collects meanwhile.
#include "app/application.h"
#include "chatroom/chat_room.h"

#include <QPointer>
#include <QQuickWindow>
#include <QtTest>
#include <imsdk_double.h>

namespace {

QStringList scriptErrors;

void collectScriptErrors(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("TypeError")))
        scriptErrors << message;
    qt_message_output(type, context, message);
}

Application* theApp()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

QList<QQuickWindow*> chatWindows()
{
    QList<QQuickWindow*> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->property("_chat_room").isValid())
            windows << quick;
    }
    return windows;
}

} // namespace

class TestChatWindowLifetime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        imsdk_double::reset();
        imsdk_double::setLoginStatus(1);
        QVERIFY(theApp()->loadMainQml());
    }

    // The application collects the engine's garbage whenever the rooms are
    // quiet; nothing in the script holds the window it made for a room.
    void aRoomsWindowOutlivesAGarbageCollection()
    {
        theApp()->openChatRoom(QStringLiteral("g1"));
        QCOMPARE(chatWindows().size(), 1);
        QPointer<QQuickWindow> window = chatWindows().first();

        theApp()->qmlEngine().collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(window, "the engine's garbage collection took the window of an open room");
        QVERIFY(window->isVisible());
    }

    // Closing the window quits its room, which goes a moment before the
    // window: what the window shows of the room must not read the room then,
    // nor the replies still on their way call back into it.
    void closingTheWindowOverTheMemberPanelReadsNoGoneRoom()
    {
        ChatRoom* room = theApp()->openChatRoom(QStringLiteral("g2"));
        QPointer<QQuickWindow> window;
        for (QQuickWindow* candidate : chatWindows()) {
            if (candidate->property("_chat_room").value<QObject*>() == room)
                window = candidate;
        }
        QVERIFY(window);
        QVERIFY(window->setProperty("panelType", 1));
        QVERIFY(window->property("memberPageObj").value<QObject*>());
        // Black-list requests still on their way when the room goes.
        QVERIFY(QMetaObject::invokeMethod(window->property("memberPageObj").value<QObject*>(), "showBlackList"));
        room->requestSetBlack(QStringLiteral("u1"), QStringLiteral("600"), 0);

        scriptErrors.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectScriptErrors);
        window->close();
        QTRY_VERIFY(!window);
        qInstallMessageHandler(previous);
        QVERIFY(!theApp()->chatRooms().contains(QStringLiteral("g2")));
        QVERIFY2(scriptErrors.isEmpty(), qPrintable(scriptErrors.join('\n')));
        // The aborted replies' completions, if any, arrive now.
        QTest::qWait(100);
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestChatWindowLifetime tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_chat_window_lifetime.moc"
