/*
 * Turns the command line into a DemoOptions and fills in the folders the tool needs when none are
 * given. parse declares every option, insists on exactly one run mode, then checks each number
 * with two small helpers that leave the field as it was when the text is rejected. The state
 * folder comes from --state, else from defaultStateDir, which prefers an environment variable and
 * otherwise searches upward from the executable for the repository. The password file defaults to
 * a path inside that folder, so stateDir must be settled before passwordFile is derived.
 */
#include "demo_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The program lives somewhere below <repo>/build*/..., so walk up until the
// stack script shows.
QString findRepository(const QString& from)
{
    QDir dir(from);
    // Eight checks in all: the program's own folder and at most seven parents above it.
    for (int depth = 0; depth < 8; ++depth) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("devstack/stack"))))
            return dir.absolutePath();
        // cdUp fails at the filesystem root, which ends the search early.
        if (!dir.cdUp())
            break;
    }
    // Empty means no repository was found; defaultStateDir then falls back to the working
    // directory.
    return QString();
}

// toInt fails on empty text, non-digits or a value outside int; on any rejection *out keeps its
// earlier value. Zero passes, which --rate needs for a burst.
bool readNonNegative(const QString& text, int* out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0)
        return false;
    *out = value;
    return true;
}

// Like readNonNegative but zero is rejected too, so --flood, --live and --pace-ms need at least 1.
bool readPositive(const QString& text, int* out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        return false;
    *out = value;
    return true;
}

} // namespace

QString DemoOptions::defaultStateDir()
{
    // Only reached when --state is absent, so an explicit --state wins over this variable.
    const QString fromEnv = qEnvironmentVariable("VELMO_STATE_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString repo = findRepository(QCoreApplication::applicationDirPath());
    return repo.isEmpty() ? QDir::current().filePath(QStringLiteral(".devstack"))
                          : repo + QStringLiteral("/.devstack");
}

bool DemoOptions::parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    const QCommandLineOption history(QStringLiteral("history"), QStringLiteral("post the opening conversation"));
    const QCommandLineOption live(QStringLiteral("live"), QStringLiteral("post now and then for SECONDS"),
                                  QStringLiteral("SECONDS"));
    const QCommandLineOption flood(QStringLiteral("flood"), QStringLiteral("post COUNT numbered messages quickly"),
                                   QStringLiteral("COUNT"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("flood messages per second, 0 for a burst"),
                                  QStringLiteral("PER_SECOND"));
    // The default is the member's current value, so parser.value returns "10001" unless --group is
    // given.
    const QCommandLineOption groupOption(QStringLiteral("group"), QStringLiteral("group id"), QStringLiteral("ID"),
                                         group);
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("stack state folder"), QStringLiteral("DIR"));
    const QCommandLineOption passwords(QStringLiteral("password-file"),
                                       QStringLiteral("seeded passwords (default <state>/platform-api/seed-passwords.ini)"),
                                       QStringLiteral("FILE"));
    const QCommandLineOption env(QStringLiteral("pcenv"), QStringLiteral("platform environment"), QStringLiteral("NAME"));
    const QCommandLineOption exceptOption(QStringLiteral("except"), QStringLiteral("seeded user not to play"),
                                          QStringLiteral("USER"));
    const QCommandLineOption pace(QStringLiteral("pace-ms"), QStringLiteral("pause before each opening message"),
                                  QStringLiteral("MS"));
    parser.addOptions({history, live, flood, rate, groupOption, state, passwords, env, exceptOption, pace});
    // parse() returns false on unknown options or missing values instead of ending the program the
    // way process() would.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Counts the mode flags set: --history with --flood 10 gives 2 and is refused, as is giving
    // none.
    if (int(parser.isSet(history)) + int(parser.isSet(live)) + int(parser.isSet(flood)) != 1) {
        *error = QStringLiteral("give one of --history, --live SECONDS or --flood COUNT");
        return false;
    }
    mode = parser.isSet(history) ? History : parser.isSet(live) ? Live : Flood;
    if (mode == Flood && !readPositive(parser.value(flood), &floodCount)) {
        *error = QStringLiteral("--flood needs a positive number of messages");
        return false;
    }
    // Checked only when given, so floodRate keeps 200 otherwise; it is also validated outside
    // flood mode.
    if (parser.isSet(rate) && !readNonNegative(parser.value(rate), &floodRate)) {
        *error = QStringLiteral("--rate needs a number of messages per second (0 for a burst)");
        return false;
    }
    if (mode == Live && !readPositive(parser.value(live), &liveSeconds)) {
        *error = QStringLiteral("--live needs a positive number of seconds");
        return false;
    }
    if (parser.isSet(pace) && !readPositive(parser.value(pace), &paceMs)) {
        *error = QStringLiteral("--pace-ms needs a positive number");
        return false;
    }
    group = parser.value(groupOption);
    stateDir = parser.isSet(state) ? parser.value(state) : defaultStateDir();
    // Derived from the stateDir just set: --state /tmp/s gives
    // /tmp/s/platform-api/seed-passwords.ini.
    passwordFile = parser.isSet(passwords) ? parser.value(passwords)
                                           : stateDir + QStringLiteral("/platform-api/seed-passwords.ini");
    pcenv = parser.value(env);
    // values() returns every occurrence, which makes --except repeatable.
    except = parser.values(exceptOption);
    return true;
}
