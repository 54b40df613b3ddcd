/*
 * Sets up the world a chat room runs in for tests and builds the IM library's JSON that the double
 * feeds to the wrapper. setUp must run first: it creates the loopback API server, writes the
 * environment file and the emoticon catalogue into the temporary folder, installs a short token,
 * then initialises the IM wrapper, logs in and answers the profile request by hand. joinedRoom and
 * freshRoom then start rooms whose join and own member lookup are completed through the double,
 * while waitUntilIdle and passSentinel let a test wait until the room's platform requests have
 * settled. The sdk_json helpers assemble elements, messages and answers as compact JSON.
 */
#include "room_fixture.h"

#include "emoticon/face_image_parser.h"
#include "im/im_sdk.h"
#include "im/message_router.h"
#include "hostile_pictures.h"
#include "test_emoticon_catalogue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QStringList>
#include <QTest>
#include <imsdk_double.h>
#include <velmoclient/api_manager.h>
#include <velmoclient/velmo_http_request.h>
#include <velmoclient/velmo_short_token.h>

bool RoomFixture::setUp()
{
    // Without a usable temporary folder nothing can be written, so setUp gives up before creating
    // the server.
    if (!dir_.isValid())
        return false;
    server_ = std::make_unique<FakeHttpServer>();
    if (!writeEnvironment() || !writeCatalogue())
        return false;
    // The token expires a day from now, long enough for a test run; every platform request then
    // carries "short-token", which the moderation test checks.
    VelmoShortToken::instance()->set({{"token", "short-token"},
                                      {"uid", kSelf},
                                      {"expire", QDateTime::currentSecsSinceEpoch() + 86400}});
    MessageRouter::instance();
    im_sdk::init(1400000001, dir_.filePath("config"), dir_.filePath("log"));
    im_sdk::login(kSelf, "sig");
    im_sdk::getUserProfile(kSelf);
    const QJsonObject profile{{"user_profile_identifier", kSelf}, {"user_profile_nick_name", "Me"},
                              {"user_profile_face_url", "https://img/me.png"}};
    // The profile request is answered here through the double with code 0 and one profile for
    // kSelf named "Me"; setUp succeeds only if that answer made the wrapper's own profile valid.
    imsdk_double::complete(imsdk_double::lastCall("TIMProfileGetUserProfileList"), 0, "", sdk_json::array(profile));
    return im_sdk::selfProfile().valid;
}

bool RoomFixture::writeEnvironment()
{
    if (!server_->installEnvironment(dir_))
        return false;
    const QString file = dir_.filePath("environments.ini");
    QFile out(file);
    // Append mode keeps whatever the file already holds and adds the three web keys after it.
    if (!out.open(QIODevice::Append))
        return false;
    out.write(QByteArray("web/domain=") + kDomain + "\nweb/liveRoomHost=" + kLiveHost + "\nweb/videoHost="
              + kVideoHost + "\n");
    out.close();
    // Loading alone is not enough: the web domain read back must equal kDomain, which shows the
    // appended keys were parsed.
    return ApiManager::getInstance()->loadFile(file)
        && ApiManager::getInstance()->environment().webDomain == QLatin1String(kDomain);
}

// The parent client's catalogue, where a room's parser looks for it.
bool RoomFixture::writeCatalogue()
{
    // The data location and application name are changed before any parser is built, so later
    // lookups resolve inside the temporary folder.
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    QCoreApplication::setApplicationName("VelmoChatRoom");
    if (!writeTestEmoticonCatalogue(dir_.filePath("faces/basic")))
        return false;

    FaceImageParser parser;
    parser.buildFaceMap();
    smileUrl_ = parser.faceMap().value("[smile]");
    cryUrl_ = parser.faceMap().value("[cry]");
    // Both emoticon URLs must be found in the built map; an empty one means the catalogue was not
    // picked up, and every comparison of emoticon markup would then fail.
    return !smileUrl_.isEmpty() && !cryUrl_.isEmpty();
}

std::unique_ptr<ChatRoom> RoomFixture::joinedRoom(int role)
{
    auto room = std::make_unique<ChatRoom>(kGroup);
    room->start();
    // The join is answered with success, then the member lookup made by then is answered with one
    // record: kSelf with `role` and next sequence 0, so there is no further page.
    imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 0);
    const QJsonObject self = sdk_json::memberInfo(kSelf, role, "Me");
    imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetMemberInfoList"), 0, "",
                           sdk_json::memberListResult(QJsonArray{self}, 0));
    return room;
}

std::unique_ptr<ChatRoom> RoomFixture::freshRoom(int role)
{
    // Cleared before joining so the wait below sees only this room's start-up requests, and
    // cleared again at the end so a test finds only its own.
    server_->requests.clear();
    auto room = joinedRoom(role);
    // Bounds for a loaded machine: each wait ends as soon as its condition holds.
    if (!QTest::qWaitFor([this] { return requested("/group/baseinfo") && requested("/group/shuttime"); }, 20000)
        || !waitUntilIdle(20000))
        return nullptr;
    server_->requests.clear();
    return room;
}

bool RoomFixture::waitUntilIdle(int timeoutMs) const
{
    // A request's reply lives, a child of the shared access manager, until
    // its answer has been read (qWaitFor also runs deferred deletions); what
    // the room makes of the answer may come as queued calls after that, and
    // those may ask again.
    QNetworkAccessManager* network = VelmoHttpRequest::network();
    const auto noReplies = [network] { return network->findChildren<QNetworkReply*>().isEmpty(); };
    QElapsedTimer clock;
    clock.start();
    // Each pass waits for no live replies within what remains of the budget, then delivers posted
    // events and deferred deletions; if those queued calls started new requests, the loop waits
    // again. With a 5000 ms budget and 1200 ms spent the next wait gets 3800 ms; once the budget
    // is spent the wait gets 0, never a negative time.
    while (QTest::qWaitFor(noReplies, int(qMax<qint64>(0, timeoutMs - clock.elapsed())))) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (noReplies())
            return true;
    }
    return false;
}

bool RoomFixture::passSentinel(quint64 uniqueId)
{
    const QString roomId = QStringLiteral("99%1").arg(uniqueId);
    const QString link = QLatin1String(kLiveHost) + QLatin1Char('/') + roomId;
    if (!sdk_json::deliver(sdk_json::message(uniqueId, QJsonArray{sdk_json::textElem("sentinel " + link)})))
        return false;
    return QTest::qWaitFor([&] { return requested("/live/room/" + roomId); }, 5000) && waitUntilIdle();
}

QString RoomFixture::writeFile(const QString& name, const QByteArray& bytes) const
{
    const QString path = dir_.filePath(name);
    QFile file(path);
    // A failed open and a short write both give an empty path, which PictureFiles::written then
    // reports.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QString RoomFixture::writePicture(const QString& name, int side) const
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = dir_.filePath(name);
    // The format is given explicitly, so the file is PNG whatever suffix the name has; an empty
    // path means the save failed.
    return image.save(path, "PNG") ? path : QString();
}

bool RoomFixture::PictureFiles::written() const
{
    // True only when all four paths are non-empty, that is, each file was written.
    return !picture.isEmpty() && !notAPicture.isEmpty() && !pixelBomb.isEmpty() && !canvasBomb.isEmpty();
}

RoomFixture::PictureFiles RoomFixture::writePictureFiles() const
{
    PictureFiles files;
    files.picture = writePicture("picture.png", 64);
    // Plain text under a .png name; the two other files are built by hostile_pictures with the
    // sizes given, so no real picture data is needed.
    files.notAPicture = writeFile("passwd.png", "root:x:0:0:root:/root:/bin/sh\n");
    files.pixelBomb = writeFile("bomb.bmp", hostile_pictures::bmpHeaderClaiming(50000, 50000));
    files.canvasBomb = writeFile("bomb.gif", hostile_pictures::animatedGif(8192, 8192, 3));
    return files;
}

bool RoomFixture::requested(const QString& path) const
{
    // Compares only each recorded request's path, by exact match, over everything recorded since
    // the last clear.
    for (const RecordedRequest& r : server_->requests) {
        if (r.path == path)
            return true;
    }
    return false;
}

namespace sdk_json {

QJsonObject textElem(const QString& text)
{
    // The element type numbers used by these helpers are 0 for text, 1 for image, 3 for custom and
    // 5 for group tips.
    return {{"elem_type", 0}, {"text_elem_content", text}};
}

QJsonObject imageElem(const QString& original, const QString& large)
{
    // The thumbnail repeats the original address; only the large address differs, and that is what
    // a row shows as its preview.
    return {{"elem_type", 1}, {"image_elem_orig_url", original}, {"image_elem_thumb_url", original},
            {"image_elem_large_url", large}};
}

QJsonObject customElem(const QString& data)
{
    return {{"elem_type", 3}, {"custom_elem_data", data}};
}

QJsonObject memberChange(const QString& uid, int shutupTime)
{
    return {{"group_tips_member_change_info_identifier", uid},
            {"group_tips_member_change_info_shutupTime", shutupTime}};
}

QJsonObject tipsElem(int tipType, const QStringList& users, const QJsonArray& changes)
{
    return {{"elem_type", 5}, {"group_tips_elem_tip_type", tipType}, {"group_tips_elem_group_id", "g1"},
            {"group_tips_elem_user_array", QJsonArray::fromStringList(users)},
            {"group_tips_elem_member_change_info_array", changes}};
}

QJsonObject message(quint64 uniqueId, const QJsonArray& elems, const QJsonObject& overrides)
{
    // Every default names group g1 as conversation type 2 and sender u7, with server and client
    // time now. The sequence is uniqueId modulo 100000, so id 100123 gets sequence 123 and two ids
    // 100000 apart share one.
    QJsonObject msg{{"message_conv_id", "g1"},
                    {"message_conv_type", 2},
                    {"message_sender", "u7"},
                    {"message_msg_id", QStringLiteral("m-%1").arg(uniqueId)},
                    {"message_unique_id", static_cast<qint64>(uniqueId)},
                    {"message_is_from_self", false},
                    {"message_server_time", QDateTime::currentSecsSinceEpoch()},
                    {"message_client_time", QDateTime::currentSecsSinceEpoch()},
                    {"message_seq", static_cast<qint64>(uniqueId % 100000)},
                    {"message_status", 2},
                    {"message_sender_profile",
                     QJsonObject{{"user_profile_identifier", "u7"}, {"user_profile_nick_name", "Seven"},
                                 {"user_profile_face_url", "https://img/7.png"}}},
                    {"message_elem_array", elems}};
    // Overrides replace defaults key by key and may add keys the defaults lack, such as
    // message_group_at_user_array.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        msg.insert(it.key(), it.value());
    return msg;
}

QJsonObject memberInfo(const QString& uid, int role, const QString& nick)
{
    // An empty nick becomes the upper-cased uid, so "u9" shows as "U9"; the face URL is always
    // built from the uid.
    return {{"group_member_info_identifier", uid},
            {"group_member_info_group_id", "g1"},
            {"group_member_info_member_role", role},
            {"group_member_info_nick_name", nick.isEmpty() ? uid.toUpper() : nick},
            {"group_member_info_face_url", "https://img/" + uid + ".png"},
            {"group_member_info_join_time", 1700000000}};
}

QByteArray memberListResult(const QJsonArray& members, qint64 nextSeq)
{
    // next_seq 0 is what tests pass for the last page; any other value lets the member list ask
    // for more.
    const QJsonObject result{{"group_get_memeber_info_list_result_info_array", members},
                             {"group_get_memeber_info_list_result_next_seq", nextSeq}};
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

QByteArray array(const QJsonObject& one)
{
    return array(QJsonArray{one});
}

// Compact JSON array; the single-object overload wraps its object in a one-element array first.
QByteArray array(const QJsonArray& many)
{
    return QJsonDocument(many).toJson(QJsonDocument::Compact);
}

bool deliver(const QJsonObject& message)
{
    // Returns what the double reports for firing the listener; callers check it with QVERIFY.
    return imsdk_double::fireNewMessages(array(message));
}

QJsonObject echoOfLastSendObject(quint64 uniqueId, int code)
{
    const imsdk_double::Call send = imsdk_double::lastCall(kSendFunction);
    // The third argument of the last send call is the sent message's JSON; its elements and cloud
    // custom string are replayed as a received message from u1 marked as its own.
    const QJsonObject sent = QJsonDocument::fromJson(send.args.value(2).toUtf8()).object();
    // Code 0 gives status 2, any other code status 3.
    return message(uniqueId, sent.value("message_elem_array").toArray(),
                   {{"message_is_from_self", true},
                    {"message_status", code == 0 ? 2 : 3},
                    {"message_sender", "u1"},
                    {"message_cloud_custom_str", sent.value("message_cloud_custom_str")}});
}

QByteArray echoOfLastSend(quint64 uniqueId, int code)
{
    return QJsonDocument(echoOfLastSendObject(uniqueId, code)).toJson(QJsonDocument::Compact);
}

} // namespace sdk_json
