#pragma once

#include "stand_in_app.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QTemporaryDir>

class QQmlEngine;

// What the QML window tests get before their documents load: the room type
// (StandInRoom), the application stand-in (_app), the accessibility tree
// (_accessible), keys sent as the desktop would (_keys), pictures of known
// sizes (_test_images, by name) and a folder for screenshots
// (_artifact_dir). Drafts land in a private data folder, never the user's.
// A test names its pictures and screenshot folder in a subclass, which
// QUICK_TEST_MAIN_WITH_SETUP then builds.
class WindowTestSetup : public QObject {
    Q_OBJECT
public:
    struct Picture {
        QString name;
        int width;
        int height;
        QColor colour;
    };

    // `artifactFolder` is below "artifacts" of the build folder; empty for
    // "artifacts" itself.
    WindowTestSetup(const QString& artifactFolder, const QList<Picture>& pictures);

public slots:
    void qmlEngineAvailable(QQmlEngine* engine);

private:
    QString writePicture(const Picture& picture);

    QString artifactFolder_;
    QList<Picture> pictures_;
    StandInApp app_;
    QTemporaryDir dir_;
};
