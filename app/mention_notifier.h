#pragma once

#include "models/window_kinds.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class ChatRoom;
class DesktopNotifications;
class QDBusConnection;
class QSystemTrayIcon;
class QTimer;

// Tells the user on the desktop when someone mentions them or replies to
// them in a group whose window is not the active one: a notification with
// the group's name, the sender and the message's one-line summary; clicking
// it asks the room to show that message (showMessageRequested), on which its
// window comes to the front at the message. Where the desktop has no
// notification service the system tray icon shows the message instead.
//
// In a burst a group gets at most one notification per burst window; what
// arrives meanwhile is gathered into one "N 条新提及" at the window's end,
// replacing the group's previous notification.
class MentionNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kBurstWindowMs = 5000;
    using Fallback = std::function<void(const QString& title, const QString& body)>;

    // `bus` gives the session bus when the first notification is due.
    MentionNotifier(std::function<QDBusConnection()> bus, QObject* parent = nullptr);
    ~MentionNotifier() override;

    void watch(ChatRoom* room);
    void setBurstWindow(int ms) { burstWindowMs_ = ms; }
    // How long a mention that arrived in the active window waits for the
    // desktop to report that the reader had left.
    void setFocusSettle(int ms) { focusSettleMs_ = ms; }
    // Where messages go without a notification service; the tray by default.
    void setFallback(Fallback fallback) { fallback_ = std::move(fallback); }

private:
    // A mention that arrived while the window was active, waiting for the
    // desktop to settle whether the reader was still there.
    struct SettlingMention {
        qint64 dueMs = 0;
        QString msgId;
        QString sender;
        QString summary;
    };
    struct GroupState {
        QPointer<ChatRoom> room;
        // In arrival order; one timer a group, however many arrive.
        QList<SettlingMention> settling;
        QTimer* settleTimer = nullptr;
        QElapsedTimer lastShown;
        int pending = 0;
        QString pendingMsgId;
        QString lastMsgId;
        quint32 notificationId = 0;
        QTimer* burstTimer = nullptr;
    };

    void onMention(ChatRoom* room, const QString& msgId, const QString& sender, const QString& summary);
    void settleLater(GroupState& state, const QString& msgId, const QString& sender, const QString& summary);
    void settleDue(const QString& groupId);
    void notify(ChatRoom* room, const QString& msgId, const QString& sender, const QString& summary);
    void show(GroupState& state, const QString& body, const QString& msgId);
    void flushBurst(const QString& groupId);
    void onShown(const QString& groupId, quint32 id);
    void onClicked(quint32 id);
    void showInTray(const QString& title, const QString& body);
    static bool isWindowActive(const ChatRoom* room);
    static QString titleOf(const ChatRoom* room);

    DesktopNotifications* desktop_;
    QHash<QString, GroupState> groups_;
    Fallback fallback_;
    QSystemTrayIcon* tray_ = nullptr;
    QString trayGroupId_;
    int burstWindowMs_ = kBurstWindowMs;
    int focusSettleMs_ = WindowDelay::FocusSettleMs;
    QElapsedTimer clock_;
};
