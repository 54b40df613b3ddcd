#include "app/mention_notifier.h"

#include "chatroom/chat_room.h"
#include "app/desktop_notifications.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QJSValue>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <vllog2/vllog2.h>

namespace {
const char* const kWindowRoomProperty = "_chat_room";
} // namespace

MentionNotifier::MentionNotifier(std::function<QDBusConnection()> bus, QObject* parent)
    : QObject(parent)
    , desktop_(new DesktopNotifications(std::move(bus), this))
{
    clock_.start();
    fallback_ = [this](const QString& title, const QString& body) { showInTray(title, body); };
    connect(desktop_, &DesktopNotifications::shown, this, &MentionNotifier::onShown);
    connect(desktop_, &DesktopNotifications::clicked, this, &MentionNotifier::onClicked);
    connect(desktop_, &DesktopNotifications::failed, this,
            [this](const QString& groupId, const QString& title, const QString& body) {
                trayGroupId_ = groupId;
                if (fallback_)
                    fallback_(title, body);
            });
}

MentionNotifier::~MentionNotifier() = default;

void MentionNotifier::watch(ChatRoom* room)
{
    GroupState& state = groups_[room->groupId()];
    state.room = room;
    // From the message as it arrives: in a flood it may never get a row.
    connect(room, &ChatRoom::mentionArrived, this,
            [this, room](const QString& msgId, const QString& sender, const QString& summary, bool fromSelf) {
                if (!fromSelf)
                    onMention(room, msgId, sender, summary);
            });
}

// The chat window carries its room as "_chat_room"; the room is active when
// the focused window is its own.
bool MentionNotifier::isWindowActive(const ChatRoom* room)
{
    const QWindow* focused = QGuiApplication::focusWindow();
    if (!focused)
        return false;
    const QVariant value = focused->property(kWindowRoomProperty);
    // A QML "var" property reads as a script value.
    const QObject* shown = value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toQObject()
                                                                      : value.value<QObject*>();
    return shown == room;
}

QString MentionNotifier::titleOf(const ChatRoom* room)
{
    return room->groupName().isEmpty() ? tr("Velmo聊天群") : tr("%1聊天群").arg(room->groupName());
}

void MentionNotifier::onMention(ChatRoom* room, const QString& msgId, const QString& sender,
                                const QString& summary)
{
    if (!isWindowActive(room)) {
        notify(room, msgId, sender, summary);
        return;
    }
    // The desktop reports a lost keyboard late (X11 waits to see whether
    // another window of ours takes it): asked again once that has settled,
    // a window the reader had already left is inactive and the mention,
    // never seen, is notified after all.
    settleLater(groups_[room->groupId()], msgId, sender, summary);
}

void MentionNotifier::settleLater(GroupState& state, const QString& msgId, const QString& sender,
                                  const QString& summary)
{
    state.settling.append({clock_.elapsed() + focusSettleMs_, msgId, sender, summary});
    if (!state.settleTimer) {
        state.settleTimer = new QTimer(this);
        state.settleTimer->setSingleShot(true);
        const QString groupId = state.room ? state.room->groupId() : QString();
        connect(state.settleTimer, &QTimer::timeout, this, [this, groupId] { settleDue(groupId); });
    }
    if (!state.settleTimer->isActive())
        state.settleTimer->start(focusSettleMs_);
}

void MentionNotifier::settleDue(const QString& groupId)
{
    GroupState& state = groups_[groupId];
    const qint64 now = clock_.elapsed();
    QList<SettlingMention> due;
    while (!state.settling.isEmpty() && state.settling.first().dueMs <= now)
        due.append(state.settling.takeFirst());
    if (!state.settling.isEmpty())
        state.settleTimer->start(int(state.settling.first().dueMs - now));
    if (!state.room || isWindowActive(state.room))
        return;
    for (const SettlingMention& mention : due)
        notify(state.room, mention.msgId, mention.sender, mention.summary);
}

void MentionNotifier::notify(ChatRoom* room, const QString& msgId, const QString& sender, const QString& summary)
{
    GroupState& state = groups_[room->groupId()];
    if (!state.lastShown.isValid() || state.lastShown.elapsed() >= burstWindowMs_) {
        show(state, tr("%1：%2").arg(sender, summary), msgId);
        return;
    }
    // In a burst: gathered until the window's end.
    state.pending += 1;
    state.pendingMsgId = msgId;
    if (!state.burstTimer) {
        state.burstTimer = new QTimer(this);
        state.burstTimer->setSingleShot(true);
        const QString groupId = room->groupId();
        connect(state.burstTimer, &QTimer::timeout, this, [this, groupId] { flushBurst(groupId); });
    }
    if (!state.burstTimer->isActive())
        state.burstTimer->start(qMax<qint64>(0, burstWindowMs_ - state.lastShown.elapsed()));
}

void MentionNotifier::flushBurst(const QString& groupId)
{
    GroupState& state = groups_[groupId];
    const int count = state.pending;
    state.pending = 0;
    if (!state.room || count == 0 || isWindowActive(state.room))
        return;
    // The first of the burst was shown on its own: count it in.
    show(state, tr("%n 条新提及", nullptr, count + 1), state.pendingMsgId);
}

void MentionNotifier::show(GroupState& state, const QString& body, const QString& msgId)
{
    state.lastShown.start();
    state.lastMsgId = msgId;
    desktop_->notify(state.notificationId, titleOf(state.room), body, state.room->groupId());
}

void MentionNotifier::onShown(const QString& groupId, quint32 id)
{
    groups_[groupId].notificationId = id;
}

void MentionNotifier::onClicked(quint32 id)
{
    for (GroupState& state : groups_) {
        if (state.notificationId != id || id == 0 || !state.room)
            continue;
        emit state.room->showMessageRequested(state.lastMsgId);
        return;
    }
}

// Only where the platform draws the tray icon itself: elsewhere the tray
// would need the widgets application this program does not have.
void MentionNotifier::showInTray(const QString& title, const QString& body)
{
    const QString platform = QGuiApplication::platformName();
    const bool nativeTray = platform == QLatin1String("windows") || platform == QLatin1String("cocoa");
    if (!nativeTray || !QSystemTrayIcon::isSystemTrayAvailable()) {
        VLOG_INFO("notify") << "no tray for the mention in " << title;
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
        connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
            const GroupState state = groups_.value(trayGroupId_);
            if (!state.room)
                return;
            emit state.room->showMessageRequested(state.lastMsgId);
        });
        tray_->show();
    }
    tray_->showMessage(title, body);
}
