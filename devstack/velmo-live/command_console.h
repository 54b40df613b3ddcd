#pragma once

#include <QObject>
#include <QString>

#include "live_options.h"

class ParentChannelServer;
class QSocketNotifier;

// The operator's console: one command a line, from stdin or from --cmd.
class CommandConsole : public QObject {
    Q_OBJECT
public:
    CommandConsole(ParentChannelServer* server, const LiveOptions& options, QObject* parent = nullptr);

    void startReadingStdin();
    // Runs one command line; false when it was not understood.
    bool execute(const QString& line);

    static void print(const QString& line);

private:
    void onStdinReadable();
    void sendAndReport(const class VMessage& message, const QString& what);
    bool sendRaw(const QString& arguments);
    void printHelp();
    void loginThroughPlatform();
    void onPlatformLogin(const QVariantMap& data, const QString& error);

    ParentChannelServer* server_;
    LiveOptions options_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray pending_;
    class PlatformLogin* login_ = nullptr;
    // Commands typed while a platform login is on its way run after it, so
    // that "user" sends what the login reply said.
    QStringList waiting_;
};
