// The chat window main.qml makes for each room, over the IM double: it lives
// as long as its room, whatever the script engine collects meanwhile.
#include "application.h"
#include "chat_room.h"

#include <QPointer>
#include <QQuickWindow>
#include <QtTest>
#include <imsdk_double.h>

namespace {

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
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestChatWindowLifetime tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_chat_window_lifetime.moc"
