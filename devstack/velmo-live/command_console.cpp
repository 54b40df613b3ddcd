/*
 * Reads operator commands a line at a time from stdin, or from direct execute calls, and sends
 * each as a message through the parent channel server, printing what was sent or why not. Incoming
 * bytes collect in a buffer until a newline, and each complete non-empty line goes to execute,
 * which dispatches on its first word. A login with a user name runs an asynchronous platform
 * login. Until its reply comes, every command line is queued and then replayed, so a later user
 * command sends the uid, room id and phone flag the reply stored in the options copy.
 */
#include "command_console.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include "parent_channel_server.h"
#include "platform_login.h"
#include "velmoclient/vmessage.h"
#include <strictjson/strict_json.h>

#include <cstdio>
#include <utility>
#include <unistd.h>

namespace {
// A longer line is not a command anybody typed.
constexpr int kMaxLine = 64 * 1024;
} // namespace

CommandConsole::CommandConsole(ParentChannelServer* server, const LiveOptions& options, QObject* parent)
    : QObject(parent)
    , server_(server)
    , options_(options)
{
}

void CommandConsole::print(const QString& line)
{
    // The line is converted to the local 8-bit encoding and flushed at once, so it shows up
    // promptly even when stdout is a pipe.
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void CommandConsole::startReadingStdin()
{
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CommandConsole::onStdinReadable);
}

void CommandConsole::onStdinReadable()
{
    char buffer[4096];
    // There is one read per readiness notice. A line may arrive in several pieces, or several
    // lines in one read, which is why the bytes go through pending_.
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // End of input: keep running until the chat room ends.
        notifier_->setEnabled(false);
        return;
    }
    pending_.append(buffer, int(count));
    int end;
    // Each complete line is cut off together with its newline, and whatever follows the last
    // newline waits for the next read: "user\nop" runs user and keeps "op".
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        if (!line.isEmpty())
            execute(line);
    }
    // Only the unfinished tail is left at this point; once it passes kMaxLine bytes it is thrown
    // away.
    if (pending_.size() > kMaxLine) {
        print(QStringLiteral("line too long, ignored"));
        pending_.clear();
    }
}

bool CommandConsole::execute(const QString& line)
{
    const QString trimmed = line.trimmed();
    const QString word = trimmed.section(QLatin1Char(' '), 0, 0);
    const QString rest = trimmed.section(QLatin1Char(' '), 1).trimmed();

    // While a platform login is in flight, every line, even another login, is queued unparsed and
    // replayed by onPlatformLogin. It returns true because it counts as understood for now.
    if (login_) {
        waiting_.append(trimmed);
        return true;
    }
    // --user chooses the platform login; without it, the command-line values are sent as they are.
    if (word == QLatin1String("login") && !options_.user.isEmpty()) {
        loginThroughPlatform();
    } else if (word == QLatin1String("login")) {
        const QVariantMap token{{QStringLiteral("token"), options_.token},
                                {QStringLiteral("uid"), options_.uid},
                                {QStringLiteral("expire"), options_.expire},
                                {QStringLiteral("nickname"), options_.nickname}};
        // The token itself stays out of the console output.
        sendAndReport(LoginMessage::make(token), QStringLiteral("login for uid ") + options_.uid);
    } else if (word == QLatin1String("user")) {
        sendAndReport(UserInfoMessage::make(options_.roomId, options_.hasPhone), QStringLiteral("user info"));
    } else if (word == QLatin1String("open") && !rest.isEmpty()) {
        // open needs a group name; a bare open falls through to the unknown-command branch.
        sendAndReport(ChatRoomOpenMessage::make(rest), QStringLiteral("open ") + rest);
    } else if (word == QLatin1String("quit")) {
        sendAndReport(VMessage(VMessage::AppQuit, QJsonObject()), QStringLiteral("quit"));
    } else if (word == QLatin1String("raw")) {
        return sendRaw(rest);
    } else if (word == QLatin1String("help")) {
        printHelp();
    } else {
        print(QStringLiteral("unknown command \"%1\"; type help for the list").arg(trimmed));
        return false;
    }
    return true;
}

void CommandConsole::loginThroughPlatform()
{
    // An empty password, from a missing file or a missing entry for the user, stops here without
    // setting login_, so later commands are not queued.
    const QString password = PlatformLogin::passwordFromFile(options_.passwordFile, options_.user);
    if (password.isEmpty()) {
        print(QStringLiteral("no password for %1 in \"%2\"; give --password-file").arg(options_.user, options_.passwordFile));
        return;
    }
    login_ = new PlatformLogin(this);
    connect(login_, &PlatformLogin::finished, this, &CommandConsole::onPlatformLogin);
    login_->start(options_.user, password);
}

void CommandConsole::onPlatformLogin(const QVariantMap& data, const QString& error)
{
    // deleteLater is used because this runs inside the login object's own finished signal. login_
    // is cleared before the replay so that replayed lines run instead of queueing again.
    login_->deleteLater();
    login_ = nullptr;
    if (!error.isEmpty()) {
        print(QStringLiteral("platform login of %1 failed: %2").arg(options_.user, error));
    } else {
        options_.uid = data.value(QStringLiteral("uid")).toString();
        options_.roomId = data.value(QStringLiteral("roomId")).toString();
        options_.hasPhone = data.value(QStringLiteral("hasPhone")).toBool();
        sendAndReport(LoginMessage::make(data), QStringLiteral("login for %1 (uid %2)").arg(options_.user, options_.uid));
    }
    // std::exchange empties waiting_ before the replay. A replayed login with a user starts a new
    // login_, and the lines after it go into the fresh waiting_ for that login.
    const QStringList queued = std::exchange(waiting_, {});
    for (const QString& line : queued)
        execute(line);
}

void CommandConsole::sendAndReport(const VMessage& message, const QString& what)
{
    // send returns how many chat rooms took the message, and 0 is reported as no chat room
    // connected.
    const int reached = server_->send(message);
    if (reached == 0)
        print(QStringLiteral("no chat room connected; %1 not sent").arg(what));
    else
        print(QStringLiteral("sent %1 to %2 chat room(s)").arg(what).arg(reached));
}

bool CommandConsole::sendRaw(const QString& arguments)
{
    bool typeOk = false;
    // For "raw 7 {"a":1}" the type is 7 and the payload is {"a":1}. A type that is not an unsigned
    // number, or text StrictJson rejects as an object, prints the usage instead.
    const quint32 type = arguments.section(QLatin1Char(' '), 0, 0).toUInt(&typeOk);
    const QByteArray json = arguments.section(QLatin1Char(' '), 1).trimmed().toUtf8();
    QJsonObject payload;
    // When the JSON part is missing, an empty object is sent.
    if (!typeOk || !StrictJson::parseObject(json.isEmpty() ? QByteArray("{}") : json, payload)) {
        print(QStringLiteral("usage: raw TYPE {json object}"));
        return false;
    }
    sendAndReport(VMessage(type, payload), QStringLiteral("raw message %1").arg(type));
    return true;
}

void CommandConsole::printHelp()
{
    print(QStringLiteral("commands:\n"
                         "  login           log --user in through the platform service and send its token\n"
                         "                  (without --user: --token, --uid, --expire, --nickname)\n"
                         "  user            send the user info (from the login reply, else --room-id, --has-phone)\n"
                         "  open GROUP      ask the chat room to open a group\n"
                         "  quit            ask the chat room to quit\n"
                         "  raw TYPE JSON   send any message type with a JSON object\n"
                         "  help            this list"));
}
