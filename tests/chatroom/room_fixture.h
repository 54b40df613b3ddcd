#pragma once

#include "chatroom/chat_room.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <fake_http_server.h>
#include <memory>

// The world a chat room runs in during tests: a platform API on loopback
// with a web domain, an emoticon catalogue with "[smile]" and "[cry]", the
// IM double logged in as "u1" with a known profile, and the message router.
class RoomFixture {
public:
    static constexpr const char* kGroup = "g1";
    static constexpr const char* kSelf = "u1";
    static constexpr const char* kDomain = "localhost";
    static constexpr const char* kLiveHost = "https://live.localhost:8443";
    static constexpr const char* kVideoHost = "https://video.localhost";

    // Call once per test process, with the application object alive.
    bool setUp();

    // A started room whose join has been answered; `role` is the current
    // user's role in the own member record.
    std::unique_ptr<ChatRoom> joinedRoom(int role = 1);
    // A joined room whose start-up requests to the platform API have all
    // been answered and handled, with the server's record emptied: what a
    // test then finds recorded is its own doing.
    std::unique_ptr<ChatRoom> freshRoom(int role = 1);
    // Waits until every platform API request made so far has had its answer
    // handled: none is on its way any more.
    bool waitUntilIdle(int timeoutMs = 5000) const;
    // Lets a sentinel through the room: a received message (`uniqueId`) with
    // a live-room link of its own. Once its card was asked for and every
    // answer handled, whatever the room was going to ask the platform API
    // before it has been asked; a check that something was not asked for
    // holds from then on, however slow the room.
    bool passSentinel(quint64 uniqueId);

    QString smileUrl() const { return smileUrl_; }
    QString cryUrl() const { return cryUrl_; }
    QString tempPath() const { return dir_.path(); }
    // A file of these bytes, or a blue square PNG picture, in the temporary
    // folder; its path, empty when it could not be written.
    QString writeFile(const QString& name, const QByteArray& bytes) const;
    QString writePicture(const QString& name, int side) const;
    // Files a user may try to send or paste: a picture, and what the room
    // must refuse as one.
    struct PictureFiles {
        QString picture;     // a 64 px blue square PNG
        QString notAPicture; // a password file named .png
        QString pixelBomb;   // a BMP header claiming 50 000 x 50 000
        QString canvasBomb;  // three 1-pixel frames on an 8192 x 8192 screen
        bool written() const;
    };
    PictureFiles writePictureFiles() const;
    FakeHttpServer& server() { return *server_; }
    // Whether the platform API received a request for `path` so far.
    bool requested(const QString& path) const;

private:
    bool writeEnvironment();
    bool writeCatalogue();

    QTemporaryDir dir_;
    std::unique_ptr<FakeHttpServer> server_;
    QString smileUrl_;
    QString cryUrl_;
};

// The IM library's JSON of group messages and answers, as the double hands
// it to the wrapper.
namespace sdk_json {

QJsonObject textElem(const QString& text);
QJsonObject imageElem(const QString& original, const QString& large);
QJsonObject customElem(const QString& data);
QJsonObject tipsElem(int tipType, const QStringList& users, const QJsonArray& changes = {});
QJsonObject memberChange(const QString& uid, int shutupTime);

// A received group message of "u7" ("Seven") in g1, status 2, sent now.
QJsonObject message(quint64 uniqueId, const QJsonArray& elems, const QJsonObject& overrides = {});
QJsonObject memberInfo(const QString& uid, int role, const QString& nick = QString());
QByteArray memberListResult(const QJsonArray& members, qint64 nextSeq);

QByteArray array(const QJsonObject& one);
QByteArray array(const QJsonArray& many);

// Delivers messages through the library's new-message listener.
bool deliver(const QJsonObject& message);

// The library's function that sends a message.
inline constexpr const char* kSendFunction = "TIMMsgSendNewMsg";
// The service's copy of the last message sent, with `code` as its result
// and `uniqueId` (also its archive sequence) as its id.
QJsonObject echoOfLastSendObject(quint64 uniqueId, int code);
QByteArray echoOfLastSend(quint64 uniqueId, int code);

} // namespace sdk_json
