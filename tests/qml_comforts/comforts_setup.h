#pragma once

#include "stand_in_app.h"

#include <QObject>
#include <QTemporaryDir>

class QQmlEngine;

// Keys sent to a given window, as the desktop would: QML's own key
// functions reach only the test's window, and shortcuts need the real path.
class WindowKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void click(QObject* window, int key, int modifiers = 0);
    Q_INVOKABLE bool activate(QObject* window);
};

// The stand-ins, a private data folder for the drafts, pictures and the
// folder for screenshots.
class ComfortsSetup : public QObject {
    Q_OBJECT
public:
    ComfortsSetup();

public slots:
    void qmlEngineAvailable(QQmlEngine* engine);

private:
    QString writePicture(const QString& name, int width, int height, const QColor& colour);

    StandInApp app_;
    QTemporaryDir dir_;
};
