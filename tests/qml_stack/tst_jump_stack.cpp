// The window over a real chat room on the local stack (the IM library, the
// IM server and the platform service): what the view does when the history
// it pages through ends, or cannot be read because the server is gone. The room ("_real_room", group 10001 as "viewer")
// logs in while the QML test waits for its rows.
#include "chatroom/chat_room.h"
#include "chatroom/chat_room_login.h"
#include "emoticon/face_image_parser.h"
#include "im/im_sdk.h"
#include "im/message_router.h"
#include "platform_call.h"
#include "stack_fixture.h"
#include "test_emoticon_catalogue.h"
#include "window_test_setup.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <velmoclient/api_manager.h>
#include <velmoclient/velmo_short_token.h>

// The IM server of the stack, as the QML tests see it: cut by its pid and
// started again in place.
class ImServerControl : public QObject {
    Q_OBJECT
public:
    explicit ImServerControl(StackFixture& stack) : stack_(stack) {}

    Q_INVOKABLE bool kill() { return stack_.server && stack_.server->killHard(); }
    Q_INVOKABLE bool restart() { return stack_.server && stack_.server->restart(); }

private:
    StackFixture& stack_;
};

class JumpStackSetup : public QObject {
    Q_OBJECT
public:
    JumpStackSetup() : window_(QStringLiteral("qml_comforts"), {}), server_(stack_) {}

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        window_.qmlEngineAvailable(engine);
        // Every test file gets an engine of its own; they share one stack.
        if (!stackTried_) {
            stackTried_ = true;
            roomStarted_ = startRoom();
        }
        engine->rootContext()->setContextProperty("_real_room", roomStarted_ ? room_ : nullptr);
        engine->rootContext()->setContextProperty("_im_server", &server_);
    }

    void cleanupTestCase()
    {
        if (room_)
            room_->leave();
        delete room_;
        delete login_;
        im_sdk::logout();
        stack_.stop();
    }

private:
    bool startRoom()
    {
        if (!stack_.start()) {
            qWarning("stack: %s", qPrintable(stack_.errorString()));
            return false;
        }
        ApiManager::getInstance()->setEnvironmentType("local");
        if (!ApiManager::getInstance()->loadFile(stack_.environmentFile()))
            return false;
        const QString faces = QFileInfo(FaceImageParser::settingsFilePath()).path();
        if (!writeTestEmoticonCatalogue(faces + "/faces/basic/"))
            return false;
        const auto reply =
            PlatformCall(ApiLogin).call(true, {{"username", "viewer"}, {"password", stack_.passwords.value("viewer")}});
        if (reply.error != 0)
            return false;
        const QJsonObject data = reply.data.toObject();
        VelmoShortToken::instance()->set({{"token", data.value("token").toString()},
                                          {"uid", data.value("uid").toString()},
                                          {"expire", data.value("expire").toVariant()}});
        MessageRouter::instance();
        if (im_sdk::init(ApiManager::getInstance()->environment().imAppId, faces + "/im/config", faces + "/im/log") != 0)
            return false;
        room_ = new ChatRoom(QStringLiteral("10001"));
        login_ = new ChatRoomLogin;
        connect(login_, &ChatRoomLogin::imLoginFinished, room_, &ChatRoom::onImLoginFinished);
        login_->login(VelmoShortToken::instance()->getToken());
        return true;
    }

    WindowTestSetup window_;
    StackFixture stack_;
    ImServerControl server_;
    bool stackTried_ = false;
    bool roomStarted_ = false;
    ChatRoom* room_ = nullptr;
    ChatRoomLogin* login_ = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_jump_stack, JumpStackSetup)
#include "tst_jump_stack.moc"
