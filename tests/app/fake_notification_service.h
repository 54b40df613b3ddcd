#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service as far as the program uses it: records
// each Notify call and can say that a notification was clicked.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        uint id; // the id the call was answered with
    };

    explicit FakeNotificationService(const QDBusConnection& bus);
    bool registerOnBus();

    QList<Call> calls() const { return calls_; }
    void click(uint id, const QString& action = QStringLiteral("default"));

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);

private:
    QDBusConnection bus_;
    QList<Call> calls_;
    uint nextId_ = 1;
};
