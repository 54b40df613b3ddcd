#include "clientbase/command_line.h"

namespace {

// Registrations run from static constructors in any translation unit, before
// or after this one's statics: a function-local static is ready on first use.
QHash<QString, bool>& registry()
{
    static QHash<QString, bool> options;
    return options;
}

bool isOption(const QString& arg)
{
    return arg.startsWith(QLatin1String("--")) && arg.size() > 2;
}

} // namespace

CommandLine* CommandLine::instance()
{
    static CommandLine commandLine;
    return &commandLine;
}

void CommandLine::registerOption(const QString& name, bool takesValue)
{
    registry().insert(name, takesValue);
}

void CommandLine::init(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    init(arguments);
}

// "--name=value", "--name value" and "--switch"; the last occurrence wins.
// Unregistered options are skipped on their own: without knowing whether they
// carry a value, the next argument is left to be read as what it looks like.
void CommandLine::init(const QStringList& arguments)
{
    values_.clear();
    present_.clear();
    const QHash<QString, bool>& options = registry();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (!isOption(arg))
            continue;
        const QString body = arg.mid(2);
        const int eq = body.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? body : body.left(eq);
        const auto option = options.constFind(name);
        if (option == options.constEnd())
            continue;
        if (!option.value()) {
            present_.insert(name, true);
            continue;
        }
        if (eq >= 0) {
            values_.insert(name, body.mid(eq + 1));
            present_.insert(name, true);
        } else if (i + 1 < arguments.size() && !isOption(arguments.at(i + 1))) {
            values_.insert(name, arguments.at(++i));
            present_.insert(name, true);
        }
    }
}

QString CommandLine::value(const QString& name) const
{
    return values_.value(name);
}

bool CommandLine::hasSwitch(const QString& name) const
{
    return present_.value(name, false);
}
