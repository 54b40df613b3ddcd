// The application shell on the local stack (the real IM library, the IM
// server and the platform service): groups opened one right after the other
// share the one login.
#include "app/application.h"
#include "chatroom/chat_room.h"
#include "platform_call.h"
#include "stack_fixture.h"
#include "chatroom/user_info.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>
#include <velmoclient/api_manager.h>
#include <velmoclient/velmo_short_token.h>

namespace {

const QString kViewer = QStringLiteral("100003"); // a member of both seeded groups

Application* theApp()
{
    return static_cast<Application*>(QCoreApplication::instance());
}

} // namespace

class TestApplicationStack : public QObject {
    Q_OBJECT

private:
    StackFixture stack;

private slots:
    void initTestCase()
    {
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        ApiManager::getInstance()->setEnvironmentType("local");
        QVERIFY(ApiManager::getInstance()->loadFile(stack.environmentFile()));
        const auto reply =
            PlatformCall(ApiLogin).call(true, {{"username", "viewer"}, {"password", stack.passwords.value("viewer")}});
        QCOMPARE(reply.error, 0);
        const QJsonObject data = reply.data.toObject();
        VelmoShortToken::instance()->set({{"token", data.value("token").toString()},
                                          {"uid", data.value("uid").toString()},
                                          {"expire", data.value("expire").toVariant()}});
        QVERIFY(theApp()->initImSdk());
    }

    void cleanupTestCase()
    {
        const QStringList open = theApp()->chatRooms().keys();
        for (const QString& groupId : open)
            theApp()->quitChatRoom(groupId);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        stack.stop();
    }

    // The second group opens while the first one's signature request is
    // still out: it joins that login instead of logging in again, so no
    // window shows a login error and both rooms get in.
    void twoGroupsOpenedAtOnceShareTheLogin()
    {
        ChatRoom* first = theApp()->openChatRoom(QStringLiteral("10001"));
        ChatRoom* second = theApp()->openChatRoom(QStringLiteral("10002"));
        QVERIFY(first && second && first != second);
        QSignalSpy firstErrors(first, &ChatRoom::showErrorMsg);
        QSignalSpy secondErrors(second, &ChatRoom::showErrorMsg);
        QTRY_COMPARE_WITH_TIMEOUT(first->userInfo()->uid(), kViewer, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(second->userInfo()->uid(), kViewer, 30000);
        // Anything the login would still report arrives behind a last round trip.
        QSignalSpy groupName(second, &ChatRoom::groupNameChanged);
        second->refreshChatRoom();
        QTRY_VERIFY_WITH_TIMEOUT(!groupName.isEmpty(), 10000);
        QCOMPARE(firstErrors.count() ? firstErrors.first().first().toString() : QString(), QString());
        QCOMPARE(secondErrors.count() ? secondErrors.first().first().toString() : QString(), QString());
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestApplicationStack tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_application_stack.moc"
