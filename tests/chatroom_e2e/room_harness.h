#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>

class ChatRoom;
class ChatRoomLogin;
class QAbstractItemModel;
class QQmlEngine;
class QSocketNotifier;

// One member's chat room in a process of its own, driven through JSON lines:
// commands come on stdin, and what the room shows (signals, rows, its own
// standing) goes to stdout, one object a line with an "event" key.
class RoomHarness : public QObject {
    Q_OBJECT
public:
    explicit RoomHarness(QObject* parent = nullptr);
    ~RoomHarness() override;

    // Logs in to the platform as `user`, then the IM login opens `group`.
    bool start(const QString& user, const QString& password, const QString& group);

private:
    void connectRoom();
    void readCommands();
    void run(const QJsonObject& command);
    int send(const QJsonObject& command);
    void emitEvent(const QString& event, QJsonObject fields = {});
    void emitRow(int row, const QString& event);
    static QJsonArray modelRows(const QAbstractItemModel* model);
    static bool writeCatalogue();

    std::unique_ptr<QQmlEngine> engine_;
    ChatRoom* room_ = nullptr;
    ChatRoomLogin* login_ = nullptr;
    QSocketNotifier* input_ = nullptr;
    QByteArray pending_;
};
