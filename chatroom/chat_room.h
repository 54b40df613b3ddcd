#pragma once

#include <QObject>
#include <QString>

// The controller of one open chat group, known to its window as _chat_room.
// This first cut carries what the application shell drives: construction,
// start once the IM login is up, leave, and the login outcome.
class ChatRoom : public QObject {
    Q_OBJECT
public:
    ChatRoom(const QString& groupId, QObject* parent = nullptr);
    ~ChatRoom() override;

    Q_INVOKABLE QString groupId() const { return groupId_; }

    // Joins the group; run when the IM login is up.
    void start();
    // Stops receiving the group's events and quits the group.
    void leave();

    bool isStarted() const { return started_; }

signals:
    void activeWindow();
    void showErrorMsg(QString _msg);

public slots:
    void onImLoginFinished(int type, int code, QString msg);

private:
    QString groupId_;
    bool started_ = false;
};
