// The test's application is a QGuiApplication: QTest's key functions must
// not take it for a widgets one.
#undef QT_WIDGETS_LIB

#include "comforts_setup.h"

#include "message_part.h"
#include "stand_in_room.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QtQuickTest>

// Does nothing when the object is not a QWindow, so a QML caller gets no error.
void WindowKeys::click(QObject* window, int key, int modifiers)
{
    if (auto* w = qobject_cast<QWindow*>(window))
        QTest::keyClick(w, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
}

bool WindowKeys::activate(QObject* window)
{
    // Returns false for a non-window; otherwise true only once the window is both active and the
    // focus window.
    auto* w = qobject_cast<QWindow*>(window);
    if (!w)
        return false;
    w->requestActivate();
    // Shortcuts go to the focus window, which follows activation a little later.
    return QTest::qWaitForWindowActive(w) && QTest::qWaitFor([w] { return QGuiApplication::focusWindow() == w; });
}

ComfortsSetup::ComfortsSetup()
{
    // Drafts land in the test's own data folder, never the user's.
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
}

void ComfortsSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    // Everything here is set before any QML file loads; the WindowKeys object is parented to the
    // engine, which deletes it.
    qmlRegisterType<StandInRoom>("VelmoTest", 1, 0, "StandInRoom");
    MessagePart::registerForQml();
    QQmlContext* context = engine->rootContext();
    context->setContextProperty("_app", &app_);
    context->setContextProperty("_keys", new WindowKeys(engine));

    QVariantMap pictures;
    pictures["small"] = writePicture("small.png", 120, 60, QColor("#f5a623"));
    pictures["face"] = writePicture("face.png", 80, 80, QColor("#7ed321"));
    context->setContextProperty("_test_images", pictures);

    // Without VELMO_TEST_BINARY_DIR the artifacts go under the current directory.
    const QString artifacts = qEnvironmentVariable("VELMO_TEST_BINARY_DIR", QDir::currentPath())
        + QStringLiteral("/artifacts/qml_comforts");
    QDir().mkpath(artifacts);
    context->setContextProperty("_artifact_dir", artifacts);
}

QString ComfortsSetup::writePicture(const QString& name, int width, int height, const QColor& colour)
{
    // Draws a white ring with a 6-pixel pen, centred and half the picture's size: for 120 by 60
    // the ellipse spans (30,15) to (90,45). Returns a file URL that QML can use as an image
    // source.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    const QString path = dir_.filePath(name);
    image.save(path);
    return QUrl::fromLocalFile(path).toString();
}

QUICK_TEST_MAIN_WITH_SETUP(tst_qml_comforts, ComfortsSetup)
