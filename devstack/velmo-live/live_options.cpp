/*
 * Fills LiveOptions from the command line in one pass with QCommandLineParser. A parse error or
 * --help ends it with false and puts the text in error, for the caller to print before it stops.
 * Otherwise every field gets a value. The three instance requests become one request string.
 * Several fields fall back to defaults taken from the program folder, the user id, the environment
 * or the clock when their options are absent.
 */
#include "live_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <unistd.h>

namespace {

// These are short forms for the two kinds of option: one takes a value, the other is a plain
// switch.
QCommandLineOption valueOption(const char* name, const char* help)
{
    return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help), QStringLiteral("value"));
}

QCommandLineOption switchOption(const char* name, const char* help)
{
    return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help));
}

} // namespace

bool LiveOptions::parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local parent client that starts and drives the chat room."));
    parser.addHelpOption();
    parser.addOptions({
        valueOption("chatroom", "Chat room executable (default: <own dir>/chatroom/VelmoChatRoom)."),
        valueOption("pcenv", "Environment name passed on to the chat room."),
        switchOption("use-proxy", "Passed on to the chat room."),
        valueOption("lang", "Language of the chat room's windows (en; Chinese without), passed on to the chat room."),
        valueOption("cmd", "Console command to run once the chat room connected (repeatable)."),
        valueOption("user", "Platform user name: 'login' logs in through the platform service."),
        valueOption("password-file",
                    "Password file of --user (INI, users/NAME; default: $VELMO_STATE_DIR/platform-api/seed-passwords.ini)."),
        valueOption("token", "Login token sent by 'login' (without --user)."),
        valueOption("uid", "User id sent by 'login'."),
        valueOption("expire", "Token expiry in seconds since the epoch (default: now + 1 day)."),
        valueOption("nickname", "Nickname sent by 'login'."),
        valueOption("room-id", "Own live room id sent by 'user'."),
        switchOption("has-phone", "'user' says the user has a bound phone."),
        valueOption("instance-name", "Name of the single-instance server."),
        switchOption("open-web-urls", "Open http/https URLs of web-url requests in the browser."),
        valueOption("roomid", "Ask the running instance to open a live room."),
        switchOption("show-login", "Ask the running instance to show its login window."),
        valueOption("web-url", "Ask the running instance to open a web page."),
    });
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Help comes back as error text with false, so the caller handles it like a bad argument.
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return false;
    }

    // Only one request is kept: roomid wins over show-login, which wins over web-url. For example,
    // --show-login --roomid=5 gives "roomid=5".
    if (parser.isSet(QStringLiteral("roomid")))
        request = QStringLiteral("roomid=") + parser.value(QStringLiteral("roomid"));
    else if (parser.isSet(QStringLiteral("show-login")))
        request = QStringLiteral("show-login");
    else if (parser.isSet(QStringLiteral("web-url")))
        request = QStringLiteral("web-url=") + parser.value(QStringLiteral("web-url"));

    const QString ownDir = QCoreApplication::applicationDirPath();
    chatRoomPath = parser.isSet(QStringLiteral("chatroom")) ? parser.value(QStringLiteral("chatroom"))
                                                            : ownDir + QStringLiteral("/chatroom/VelmoChatRoom");
    pcenv = parser.value(QStringLiteral("pcenv"));
    useProxy = parser.isSet(QStringLiteral("use-proxy"));
    language = parser.value(QStringLiteral("lang"));
    // --cmd may be given several times, and values keeps every one in order.
    commands = parser.values(QStringLiteral("cmd"));
    instanceName = parser.value(QStringLiteral("instance-name"));
    // The default name includes the user id so that each user gets their own single instance: uid
    // 1000 gives velmo-live-instance-1000.
    if (instanceName.isEmpty())
        instanceName = QStringLiteral("velmo-live-instance-%1").arg(getuid());
    openWebUrls = parser.isSet(QStringLiteral("open-web-urls"));

    user = parser.value(QStringLiteral("user"));
    passwordFile = parser.value(QStringLiteral("password-file"));
    // The default applies only when VELMO_STATE_DIR is set; otherwise passwordFile stays empty.
    if (passwordFile.isEmpty() && qEnvironmentVariableIsSet("VELMO_STATE_DIR"))
        passwordFile = qEnvironmentVariable("VELMO_STATE_DIR") + QStringLiteral("/platform-api/seed-passwords.ini");
    token = parser.value(QStringLiteral("token"));
    uid = parser.value(QStringLiteral("uid"));
    bool expireOk = false;
    // A missing or non-numeric --expire fails the conversion and falls back to one day from now,
    // that is now plus 86400 seconds.
    expire = parser.value(QStringLiteral("expire")).toLongLong(&expireOk);
    if (!expireOk)
        expire = QDateTime::currentSecsSinceEpoch() + 24 * 3600;
    nickname = parser.value(QStringLiteral("nickname"));
    roomId = parser.value(QStringLiteral("room-id"));
    hasPhone = parser.isSet(QStringLiteral("has-phone"));
    return true;
}
