#pragma once

#include <QGuiApplication>
#include <QMap>
#include <QQmlEngine>
#include <QString>

#include "http/picture_network_access.h"
#include "channel/process.h"

class ChatRoom;
class ChatRoomLogin;
class HeapTrimmer;
class MentionNotifier;
class QTimer;

// The program's application object and QML host (_app): keeps one chat room
// per open group, starts the IM login when a room needs it, quits a second
// after the last room closed, and asks the parent client for things by
// starting its executable.
class Application : public QGuiApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool loadMainQml();
    bool initImSdk();
    void connectParent(const QString& channelName);
    void logoutIm();

    ChatRoom* openChatRoom(const QString& groupId);
    QString parentExecutablePath() const;
    quint64 imSdkAppId() const;

    Q_INVOKABLE void quitChatRoom(QString group_id);
    Q_INVOKABLE void openLiveRoom(QString room_id);
    Q_INVOKABLE void showLoginWindow();
    Q_INVOKABLE void openClientWeb(QString url);
    // An address on the platform's web site, e.g. "/member/cp#phone".
    Q_INVOKABLE QString platformWebUrl(QString pathAndFragment) const;

    // For the shell's own checks and tools.
    const QMap<QString, ChatRoom*>& chatRooms() const { return rooms; }
    bool isQuitting() const;
    Process& parentProcess() { return process; }
    QQmlEngine& qmlEngine() { return engine; }

signals:
    void chatRoomCreated(QObject* _chat_room);
    void loginStatusChanged(bool _is_logined);
    void userInfoUpdate(bool _has_phone);

private slots:
    void onChatRoomOpen(QString group_id);
    void onExitTimeout();
    void onAppQuit();

private:
    void startParent(const QString& argument);
    void logParentMessages();
    void trustEnvironmentCa();

    PictureNetworkAccessFactory pictureNetwork; // outlives the engine that uses it
    QQmlEngine engine;
    Process process;
    ChatRoomLogin* roomLogin = nullptr;
    QMap<QString, ChatRoom*> rooms;
    QTimer* exitTimer = nullptr;
    QObject* qmlRoot = nullptr;
    MentionNotifier* mentionNotifier = nullptr;
    HeapTrimmer* heapTrimmer = nullptr;
};
