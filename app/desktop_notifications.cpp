/*
 * Sends freedesktop Notify calls over a session bus fetched lazily from the provider, escaping the
 * body for the server's markup, and reports each outcome later: `shown` with the server's id, or
 * `failed` with the texts as given. bus() connects only once, and on that first use subscribes to
 * ActionInvoked, so that clicks on the default action come back as `clicked`. notify must go
 * through bus() before it uses bus_ directly.
 */
#include "app/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <vllog2/vllog2.h>

const char* const DesktopNotifications::kService = "org.freedesktop.Notifications";
const char* const DesktopNotifications::kPath = "/org/freedesktop/Notifications";
const char* const DesktopNotifications::kInterface = "org.freedesktop.Notifications";
const char* const DesktopNotifications::kDefaultAction = "default";

namespace {
const QString kAppName = QStringLiteral("VelmoChatRoom");
// The server's default time on screen.
constexpr int kServerDefaultTimeout = -1;

// Servers render the body as the protocol's markup (b, i, u, a, img), so a
// member's "<a href=...>" or "<b>" would show as a link or bold text. The
// protocol's escapes keep it text; the summary is plain text by the protocol
// and goes as it is.
QString markupEscaped(const QString& text)
{
    // For example, "a<b & c" becomes "a&lt;b &amp; c"; escaping only lengthens, so the input's
    // size is a lower bound for the reserve.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        // '&' is escaped as well, or a member's literal "&lt;" would show as "<".
        if (c == QLatin1Char('&'))
            escaped += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}
} // namespace

DesktopNotifications::DesktopNotifications(BusProvider bus, QObject* parent)
    : QObject(parent)
    , busProvider_(std::move(bus))
{
}

QDBusConnection& DesktopNotifications::bus()
{
    // Set before the provider runs, so a bus that fails to connect is not tried again: each later
    // notify fails at once.
    if (!connected_) {
        connected_ = true;
        bus_ = busProvider_();
        if (bus_.isConnected())
            bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                         QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    }
    return bus_;
}

void DesktopNotifications::notify(quint32 replacesId, const QString& title, const QString& body,
                                  const QString& token)
{
    // bus() fills bus_, which the async call below uses directly.
    if (!bus().isConnected()) {
        emit failed(token, title, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The protocol's action list alternates keys and labels.
    const QStringList actions{QString::fromLatin1(kDefaultAction), tr("查看")};
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // Notify's arguments in order: app name, id to replace (0 for a new one), icon (none),
    // summary, body, actions, hints, timeout.
    call << kAppName << replacesId << QString() << title << markupEscaped(body) << actions << hints
         << kServerDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The texts are captured by value so that `failed` can still carry them after notify has
    // returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, token, title, body] {
        // Deleted later, not at once, since this runs inside the watcher's own signal.
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            VLOG_INFO("notify") << "no desktop notifications: " << reply.error().message();
            emit failed(token, title, body);
            return;
        }
        // The server's id goes back with the token, so the caller can pass it as replacesId next
        // time.
        emit shown(token, reply.value());
    });
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    // Other action keys are ignored.
    if (actionKey == QLatin1String(kDefaultAction))
        emit clicked(id);
}
