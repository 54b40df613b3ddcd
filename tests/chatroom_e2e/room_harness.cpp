/*
 * Runs one member's chat room inside the harness process and bridges it to a test over stdin and
 * stdout. start loads the stack from $VELMO_ENVIRONMENTS, writes the emoticon catalogue, logs in
 * to the platform for a short token, and initialises the IM SDK. It then builds the room and its
 * login, wires their signals and starts watching stdin. connectRoom turns model and room signals
 * into event lines. readCommands splits stdin into JSON lines and run dispatches each one by its
 * "cmd". Every line goes out through emitEvent, which flushes at once so the parent sees it as
 * soon as it is written.
 */
#include "room_harness.h"

#include "chatroom/chat_room.h"
#include "chatroom/chat_room_login.h"
#include "emoticon/emoticon_image_provider.h"
#include "emoticon/face_image_parser.h"
#include "im/im_sdk.h"
#include "im/message_router.h"
#include "platform_call.h"
#include "test_emoticon_catalogue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <cstdio>
#include <unistd.h>
#include <velmoclient/api_manager.h>
#include <velmoclient/velmo_short_token.h>

namespace {

// 64-bit ids would lose digits as JSON numbers.
QJsonValue jsonOf(const QVariant& value)
{
    // Long long values become strings. Lists and maps recurse, so ids nested inside them are
    // turned into strings too. Anything else goes through fromVariant.
    switch (value.userType()) {
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        return value.toString();
    case QMetaType::QVariantList: {
        QJsonArray out;
        for (const QVariant& v : value.toList())
            out.append(jsonOf(v));
        return out;
    }
    case QMetaType::QVariantMap: {
        QJsonObject out;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), jsonOf(it.value()));
        return out;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

} // namespace

RoomHarness::RoomHarness(QObject* parent)
    : QObject(parent)
    , engine_(std::make_unique<QQmlEngine>())
{
}

RoomHarness::~RoomHarness()
{
    // The room leaves before it and the login are deleted, and the SDK logout comes last.
    if (room_)
        room_->leave();
    delete room_;
    delete login_;
    im_sdk::logout();
}

// The parent client's emoticon catalogue, where the room's parser looks.
bool RoomHarness::writeCatalogue()
{
    // The catalogue goes into faces/basic/ beside the parser's settings file.
    const QString settingsFile = FaceImageParser::settingsFilePath();
    return writeTestEmoticonCatalogue(QFileInfo(settingsFile).path() + "/faces/basic/");
}

bool RoomHarness::start(const QString& user, const QString& password, const QString& group)
{
    ApiManager::getInstance()->setEnvironmentType("local");
    // Any failure in the stack file, the catalogue, the platform login or the SDK init returns
    // false before a room exists, and main then exits with 1.
    if (!ApiManager::getInstance()->loadFile(QString::fromLocal8Bit(qgetenv("VELMO_ENVIRONMENTS"))) || !writeCatalogue())
        return false;
    const auto reply = PlatformCall(ApiLogin).call(true, {{"username", user}, {"password", password}});
    const QJsonObject data = reply.data.toObject();
    if (reply.error != 0)
        return false;
    // The stored token is used for the IM login below and again by a later "login" command.
    VelmoShortToken::instance()->set({{"token", data.value("token").toString()},
                                      {"uid", data.value("uid").toString()},
                                      {"expire", data.value("expire").toVariant()}});
    // Called for the instance alone, before the SDK is initialised; its result is unused.
    MessageRouter::instance();
    const QString base = QFileInfo(FaceImageParser::settingsFilePath()).path() + "/im/";
    if (im_sdk::init(ApiManager::getInstance()->environment().imAppId, base + "config", base + "log") != 0)
        return false;

    // connectRoom runs before the IM login starts, so rows that the join inserts are already
    // reported.
    room_ = new ChatRoom(group);
    connectRoom();
    login_ = new ChatRoomLogin;
    connect(login_, &ChatRoomLogin::imLoginFinished, room_, &ChatRoom::onImLoginFinished);
    // A refused signature makes the login renew, and connectRoom also reports it as
    // "signatureRefused".
    connect(room_, &ChatRoom::signatureRefused, login_, &ChatRoomLogin::renew);
    connect(login_, &ChatRoomLogin::imLoginFinished, this, [this](int type, int code, const QString&) {
        emitEvent("imLogin", {{"type", type}, {"code", code}});
    });
    // The login result comes later as an "imLogin" event, so "ready" is printed before it.
    login_->login(VelmoShortToken::instance()->getToken());

    // How this room shows its own picture of [smile] in a row.
    emitEvent("ready", {{"smileSource",
                         EmoticonImageProvider::sourceFor(room_->faceImageParser()->faceMap().value("[smile]"))}});
    // Commands are read only from the event loop once stdin is readable.
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &RoomHarness::readCommands);
    return true;
}

void RoomHarness::connectRoom()
{
    MessageModel* rows = room_->messageList();
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // One event per inserted row: for example, first 3 and last 5 give three rowInserted
        // events for rows 3, 4 and 5.
        for (int row = first; row <= last; ++row)
            emitRow(row, "rowInserted");
    });
    connect(rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // The changed roles are ignored, so any change reports every field of each row in the
        // range.
        for (int row = from.row(); row <= to.row(); ++row)
            emitRow(row, "rowChanged");
    });
    UserInfo* self = room_->userInfo();
    connect(self, &UserInfo::uidChanged, this, [this, self] { emitEvent("self", {{"uid", self->uid()}}); });
    connect(self, &UserInfo::shutupTimeChanged, this,
            [this, self] { emitEvent("shutupTime", {{"time", self->shutupTime()}}); });
    connect(room_, &ChatRoom::newMessageReceived, this, [this](int atIndex, const QString& atName) {
        emitEvent("newMessageReceived", {{"atIndex", atIndex}, {"atName", atName}});
    });
    // Asked for a fresh signature (a reconnect was refused), and each
    // answer to the group's info after a join: the title the window shows.
    connect(room_, &ChatRoom::signatureRefused, this, [this] { emitEvent("signatureRefused"); });
    connect(room_, &ChatRoom::groupNameChanged, this,
            [this](const QString& name) { emitEvent("groupName", {{"name", name}}); });
    connect(room_, &ChatRoom::showErrorMsg, this,
            [this](const QString& msg) { emitEvent("showErrorMsg", {{"msg", msg}}); });
    connect(room_, &ChatRoom::noticeRequestFinished, this, [this](int type, int code, const QString& msg) {
        emitEvent("noticeRequestFinished", {{"type", type}, {"code", code}, {"msg", msg}});
    });
    connect(room_, &ChatRoom::historyMessageReceived, this,
            [this](int count) { emitEvent("history", {{"count", count}}); });
    connect(room_, &ChatRoom::revokeMsgReceived, this,
            [this](const QString& id) { emitEvent("revokeMsgReceived", {{"msgId", id}}); });
    connect(room_, &ChatRoom::blackListResult, this, [this](QObject* model) {
        // A model that is not a QAbstractItemModel casts to null and gives an empty rows array.
        emitEvent("blackList", {{"rows", modelRows(qobject_cast<QAbstractItemModel*>(model))}});
    });
}

void RoomHarness::readCommands()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Zero means end of input and a negative value a read error; both end the process.
    if (n <= 0) {
        // The test went away: nothing is left to drive the room.
        input_->setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    // An incomplete line stays in pending_ until a later read brings its newline.
    pending_.append(buffer, int(n));
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        // Text that is not a JSON object becomes an empty object, whose empty cmd is answered with
        // "unknownCommand".
        run(QJsonDocument::fromJson(line).object());
    }
}

void RoomHarness::run(const QJsonObject& command)
{
    const QString cmd = command.value("cmd").toString();
    if (cmd == "send") {
        // send's result is reported at once as "sent". Answers to mute, blackList, recall and
        // history arrive later through the signals wired in connectRoom.
        emitEvent("sent", {{"result", send(command)}});
    } else if (cmd == "mute") {
        room_->requestSetBlack(command.value("uid").toString(), command.value("duration").toString(), 0);
    } else if (cmd == "blackList") {
        room_->requestBlackList();
    } else if (cmd == "recall") {
        room_->requestRecall(command.value("msgSeq").toString(), command.value("uid").toString(),
                             command.value("msgUniqueId").toString());
    } else if (cmd == "history") {
        room_->requestHistoryMsg();
    } else if (cmd == "logout") {
        // Away from the group; "login" comes back with the rows kept.
        emitEvent("loggedOut", {{"result", im_sdk::logout()}});
    } else if (cmd == "login") {
        login_->login(VelmoShortToken::instance()->getToken());
    } else if (cmd == "rows") {
        emitEvent("rows", {{"rows", modelRows(room_->messageList())}});
    } else if (cmd == "loginStatus") {
        emitEvent("loginStatus", {{"status", im_sdk::loginStatus()}});
    } else if (cmd == "quit") {
        // Leaving the loop returns from app.exec, and the harness is then destroyed, so the room
        // leaves and the SDK logs out.
        QCoreApplication::quit();
    } else {
        emitEvent("unknownCommand", {{"cmd", cmd}});
    }
}

// The input area's document: text, then the chosen emoticon as the image the
// emotion panel inserts, then a picture file as a dropped file becomes.
int RoomHarness::send(const QJsonObject& command)
{
    // The TextEdit is created for this send only; editor deletes it when send returns.
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick 2.12\nTextEdit { textFormat: TextEdit.RichText }", QUrl());
    std::unique_ptr<QObject> editor(component.create());
    auto* doc = editor ? editor->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    // -100 is returned when the QML editor or its document cannot be made.
    if (!doc)
        return -100;
    QTextCursor cursor(doc->textDocument());
    cursor.insertText(command.value("text").toString());
    const QString emoticon = command.value("emoticon").toString();
    if (!emoticon.isEmpty()) {
        QTextImageFormat face;
        // An emoticon missing from the face map gives an image with an empty name.
        face.setName(room_->faceImageParser()->faceMap().value(emoticon));
        cursor.insertImage(face);
    }
    const QString picture = command.value("picture").toString();
    if (!picture.isEmpty()) {
        QTextImageFormat image;
        // The picture path goes in as a file URL.
        image.setName(QUrl::fromLocalFile(picture).toString());
        cursor.insertImage(image);
    }
    // A command without "reply" passes an empty map, and one without "at" passes an empty string.
    return room_->sendMessage(doc, command.value("reply").toObject().toVariantMap(), command.value("at").toString());
}

QJsonArray RoomHarness::modelRows(const QAbstractItemModel* model)
{
    QJsonArray rows;
    if (!model)
        return rows;
    const QHash<int, QByteArray> roles = model->roleNames();
    for (int row = 0; row < model->rowCount(); ++row) {
        QJsonObject fields;
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            fields.insert(QString::fromLatin1(it.value()).remove("_Role_"), jsonOf(model->index(row, 0).data(it.key())));
        rows.append(fields);
    }
    return rows;
}

void RoomHarness::emitRow(int row, const QString& event)
{
    // Builds the fields of a single row in the same way as modelRows.
    const QAbstractItemModel* model = room_->messageList();
    QJsonObject fields;
    const QHash<int, QByteArray> roles = model->roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        fields.insert(QString::fromLatin1(it.value()).remove("_Role_"), jsonOf(model->index(row, 0).data(it.key())));
    // The row index goes along so a test can match it against a mention's atIndex.
    emitEvent(event, {{"row", row}, {"fields", fields}});
}

void RoomHarness::emitEvent(const QString& event, QJsonObject fields)
{
    // Any field named "event" is replaced by the event name.
    fields.insert("event", event);
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Flushed per line because stdout is a pipe to the test, and buffered output would hold events
    // back.
    std::fflush(stdout);
}
