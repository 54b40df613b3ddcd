#include "app/application.h"

#include "chatroom/chat_room.h"
#include "chatroom/chat_room_login.h"
#include "emoticon/emoticon_image_provider.h"
#include "app/heap_trimmer.h"
#include "im/im_sdk.h"
#include "app/mention_notifier.h"
#include "models/message_model.h"
#include "models/window_kinds.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>
#include <velmoclient/api_manager.h>
#include <velmoclient/velmo_http_request.h>
#include <velmoclient/velmo_short_token.h>
#include <vllog2/vllog2.h>

namespace {
constexpr int kExitDelayMs = 1000;
constexpr int kLoggedIn = 1;
constexpr int kLoggingIn = 2;

QString imSdkBaseDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/imsdk/");
}
} // namespace

Application::Application(int& argc, char** argv)
    : QGuiApplication(argc, argv)
{
    // Windows come and go with rooms; only the exit timer ends the process.
    setQuitOnLastWindowClosed(false);
    setWindowIcon(QIcon(QStringLiteral(":/window/ChatRoom.ico")));
    // Small desktop text drawn from the font's hinted glyphs: sharper than
    // distance fields at 12-14 px, and a quarter cheaper per frame on a
    // software GL driver, where a busy room spends most of its time drawing.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    registerWindowKindsForQml();
    MessageModel::registerForQml();
    engine.rootContext()->setContextProperty(QStringLiteral("_app"), this);
    // Everything the windows load from the network is a picture named by a
    // member, a page or the platform: all of it takes the one guarded road,
    // with the TLS set-up of the program's other requests.
    engine.setNetworkAccessManagerFactory(&pictureNetwork);
    EmoticonImageProvider::addTo(&engine);
    trustEnvironmentCa();
    // QML modules that ship with the program, such as the video player: in
    // the build's stage folder beside the program, installed in the private
    // library folder (named relative to the program's folder, so that a
    // package unpacked anywhere finds its own).
    engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/qml"));
    engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" VELMO_INSTALLED_QML_DIR));

    logParentMessages();
    connect(&process, &Process::loginStatusChanged, this, &Application::loginStatusChanged);
    connect(&process, &Process::chatRoomOpen, this, &Application::onChatRoomOpen);
    connect(&process, &Process::userInfoUpdate, this, &Application::userInfoUpdate);
    connect(&process, &Process::appQuit, this, &Application::onAppQuit);

    roomLogin = new ChatRoomLogin(this);
    // A signature renewal refused for good leaves the user logged out: every
    // room window says so, as when the parent logs out.
    connect(roomLogin, &ChatRoomLogin::renewalRefused, this, [this] { emit loginStatusChanged(false); });
    mentionNotifier = new MentionNotifier([] { return QDBusConnection::sessionBus(); }, this);
    heapTrimmer = new HeapTrimmer(HeapTrimmer::kDefaultQuietMs, this);
    // The QML engine collects only under allocation pressure: after a burst
    // the wrappers and bindings of the rows gone would stay until the next
    // burst. Collected in the same quiet moment, what they free is trimmed too.
    connect(heapTrimmer, &HeapTrimmer::aboutToTrim, this, [this] { engine.collectGarbage(); });

    exitTimer = new QTimer(this);
    exitTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the second is a whole second.
    exitTimer->setTimerType(Qt::PreciseTimer);
    exitTimer->setInterval(kExitDelayMs);
    connect(exitTimer, &QTimer::timeout, this, &Application::onExitTimeout);
}

Application::~Application()
{
    // The event loop is over: nothing the rooms would send as they go could
    // leave any more, so the network closes first and they send nothing.
    VelmoHttpRequest::closeNetwork();
    // QML objects must go before the engine that created them, and rooms
    // before the windows that show them are torn down by the engine.
    delete qmlRoot;
    qDeleteAll(rooms);
    rooms.clear();
}

bool Application::loadMainQml()
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/window/main.qml")));
    if (component.isReady()) {
        // The root stays alive for the whole process.
        qmlRoot = component.create(engine.rootContext());
        if (qmlRoot) {
            heapTrimmer->poke();
            return true;
        }
    }
    VLOG_ERROR("") << component.errorString();
    return false;
}

quint64 Application::imSdkAppId() const
{
    const int type = ApiManager::getInstance()->getEnvironmentType();
    if (type < 1 || type > 3)
        return 0;
    return ApiManager::getInstance()->environment().imAppId;
}

bool Application::initImSdk()
{
    const QString base = imSdkBaseDirectory();
    return im_sdk::init(imSdkAppId(), base + QStringLiteral("config"), base + QStringLiteral("log")) == 0;
}

void Application::connectParent(const QString& channelName)
{
    process.connectChannel(channelName);
}

void Application::logoutIm()
{
    im_sdk::logout();
}

void Application::trustEnvironmentCa()
{
    // The video module relays the platform's streams (signed by the
    // environment's CA) with the default TLS set-up.
    const QList<QSslCertificate> environmentCa = ApiManager::getInstance()->caCertificates();
    if (environmentCa.isEmpty())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(configuration.caCertificates() + environmentCa);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void Application::logParentMessages()
{
    // One line per message of the parent, so that a session can be followed in the log.
    connect(&process, &Process::loginStatusChanged, this,
            [](bool valid) { VLOG_INFO("parent") << "login, token " << (valid ? "valid" : "invalid"); });
    connect(&process, &Process::userInfoUpdate, this,
            [](bool hasPhone) { VLOG_INFO("parent") << "user info, has phone: " << hasPhone; });
    connect(&process, &Process::chatRoomOpen, this,
            [](const QString& groupId) { VLOG_INFO("parent") << "open chat room " << groupId; });
    connect(&process, &Process::appQuit, this,
            [this] { VLOG_INFO("parent") << "quit, open rooms: " << rooms.size(); });
}

void Application::onChatRoomOpen(QString group_id)
{
    if (group_id.isEmpty())
        return;
    openChatRoom(group_id);
}

ChatRoom* Application::openChatRoom(const QString& groupId)
{
    exitTimer->stop();
    if (ChatRoom* existing = rooms.value(groupId)) {
        emit existing->activeWindow();
        return existing;
    }

    auto* room = new ChatRoom(groupId, this);
    // A window shows live rows a frame at a time (see MessageModel).
    room->messageList()->setBatching(true);
    // Rows that come and go leave freed memory behind: returned once the room is quiet.
    heapTrimmer->poke();
    connect(room->messageList(), &QAbstractItemModel::rowsInserted, heapTrimmer, &HeapTrimmer::poke);
    connect(room->messageList(), &QAbstractItemModel::modelReset, heapTrimmer, &HeapTrimmer::poke);
    rooms.insert(groupId, room);
    mentionNotifier->watch(room);
    emit chatRoomCreated(room);
    // A reconnect refused for an expired signature: the login runs again and
    // starts the room again, which keeps its rows and fills the gap.
    connect(room, &ChatRoom::signatureRefused, this, [this, room] {
        connect(roomLogin, &ChatRoomLogin::imLoginFinished, room, &ChatRoom::onImLoginFinished, Qt::UniqueConnection);
        roomLogin->renew();
    });

    const int status = im_sdk::loginStatus();
    if (status == kLoggedIn) {
        room->start();
        return room;
    }
    connect(roomLogin, &ChatRoomLogin::imLoginFinished, room, &ChatRoom::onImLoginFinished, Qt::UniqueConnection);
    if (status != kLoggingIn) {
        const QString token = VelmoShortToken::instance()->getToken();
        roomLogin->login(token);
        if (token.isEmpty())
            VLOG_INFO("") << "token is empty";
    }
    return room;
}

void Application::quitChatRoom(QString group_id)
{
    ChatRoom* room = rooms.take(group_id);
    if (!room)
        return;
    room->leave();
    // Usually called from the room window's own close handler.
    room->deleteLater();
    heapTrimmer->poke();
    if (rooms.isEmpty())
        exitTimer->start();
}

void Application::onAppQuit()
{
    const QStringList groupIds = rooms.keys();
    for (const QString& groupId : groupIds)
        quitChatRoom(groupId);
}

void Application::onExitTimeout()
{
    QCoreApplication::quit();
}

bool Application::isQuitting() const
{
    return exitTimer->isActive();
}

QString Application::parentExecutablePath() const
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../VelmoLive.exe");
#else
    // The stage folder keeps the chat room in a folder below its parent; the
    // packages install both programs side by side.
    const QString staged = QCoreApplication::applicationDirPath() + QStringLiteral("/../VelmoLive");
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/VelmoLive");
    return QFileInfo(staged).isExecutable() || !QFileInfo(installed).isExecutable() ? staged : installed;
#endif
}

void Application::startParent(const QString& argument)
{
    QProcess::startDetached(parentExecutablePath(), {argument});
}

void Application::openLiveRoom(QString room_id)
{
    startParent(QStringLiteral("--roomid=") + room_id);
}

void Application::showLoginWindow()
{
    startParent(QStringLiteral("--show-login"));
}

QString Application::platformWebUrl(QString pathAndFragment) const
{
    const QString domain = ApiManager::getInstance()->environment().webDomain;
    if (domain.isEmpty())
        return QString();
    return QStringLiteral("https://") + domain + pathAndFragment;
}

void Application::openClientWeb(QString url)
{
    startParent(QStringLiteral("--web-url=") + url);
}
