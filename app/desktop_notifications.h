#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

// The desktop's notification service (freedesktop notifications over
// D-Bus). Calls never block the GUI thread: Notify is answered later with
// the notification's id, or with an error when no service is there. The bus
// is reached only when the first notification is shown.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static const char* const kService;
    static const char* const kPath;
    static const char* const kInterface;
    // The action a click on the notification itself invokes.
    static const char* const kDefaultAction;

    using BusProvider = std::function<QDBusConnection()>;

    explicit DesktopNotifications(BusProvider bus, QObject* parent = nullptr);

    // Shows (or, with a non-zero `replacesId`, updates) one notification.
    // `title` and `body` are plain text (the body is escaped for the
    // server's markup). `token` comes back with the answer; `failed` carries
    // the texts as given.
    void notify(quint32 replacesId, const QString& title, const QString& body, const QString& token);

signals:
    void shown(QString token, quint32 id);
    void failed(QString token, QString title, QString body);
    void clicked(quint32 id);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);

private:
    QDBusConnection& bus();

    BusProvider busProvider_;
    QDBusConnection bus_{QString()};
    bool connected_ = false;
};
