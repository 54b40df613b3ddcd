/*
 * Test double for the desktop notification service on a given D-Bus connection. registerOnBus
 * exports its slots at the standard path and claims the service name. Notify records each call and
 * answers with an id. click emits ActionInvoked from that path so that the program sees a click.
 */
#include "fake_notification_service.h"

#include <QDBusMessage>

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

FakeNotificationService::FakeNotificationService(const QDBusConnection& bus)
    : bus_(bus)
{
}

bool FakeNotificationService::registerOnBus()
{
    return bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
        && bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationService::Notify(const QString&, uint replacesId, const QString&, const QString& summary,
                                     const QString& body, const QStringList& actions, const QVariantMap&, int)
{
    // A non-zero replacesId is echoed back and uses up no fresh number; otherwise ids count up
    // from 1.
    const uint id = replacesId != 0 ? replacesId : nextId_++;
    calls_.append({replacesId, summary, body, actions, id});
    return id;
}

void FakeNotificationService::click(uint id, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    bus_.send(signal);
}
