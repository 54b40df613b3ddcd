#pragma once

#include "stand_in_app.h"

#include <QObject>
#include <QTemporaryDir>

class QQmlEngine;

// Gives the QML tests the application stand-in, the room type, pictures of
// known sizes and a folder for screenshots.
class WindowTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine);

private:
    QString writePicture(const QString& name, int width, int height, const QColor& colour);

    StandInApp app_;
    QTemporaryDir pictures_;
};
