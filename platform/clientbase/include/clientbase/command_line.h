#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Registers one option before main() runs:
//   static CommandRegister channelName("channel-name", true);
// Accepted syntax: "--name=value" and "--name value" for options that carry a
// value, "--name" for switches. Unregistered options are ignored.
class CommandRegister {
public:
    CommandRegister(const char* name, bool takesValue);
};

class CommandLine {
public:
    static CommandLine* instance();

    void init(int argc, char** argv);
    void init(const QStringList& arguments); // arguments[0] is the program

    // The option's value, or an empty string when absent or registered as a switch.
    QString value(const QString& name) const;
    bool hasSwitch(const QString& name) const;

    static void registerOption(const QString& name, bool takesValue);

private:
    CommandLine() = default;
    QHash<QString, QString> values_;
    QHash<QString, bool> present_;
};
