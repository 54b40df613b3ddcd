#pragma once

#include <QString>
#include <QStringList>

// Everything velmo-demo-chat reads from its command line and environment.
class DemoOptions {
public:
    enum Mode { None, History, Live, Flood };

    // False with a message in `error` when the arguments do not parse.
    bool parse(const QStringList& arguments, QString* error);

    Mode mode = None;
    int liveSeconds = 0;
    // --flood COUNT: that many numbered messages at `floodRate` per second
    // (0: as fast as the server takes them).
    int floodCount = 0;
    int floodRate = 200;
    QString group = QStringLiteral("10001");
    QString stateDir;
    QString passwordFile;
    QString pcenv;
    // Seeded users the tool must not play: logging one of them in here would
    // put a second session next to the person at the window.
    QStringList except;
    // Pause before each message of the opening conversation.
    int paceMs = 400;

    // The stack's state folder when none is given: $VELMO_STATE_DIR, else
    // <repo>/.devstack, the repository being found from the program's place
    // in a build folder.
    static QString defaultStateDir();
};
