#include "window_test_setup.h"

#include "accessible_tree.h"
#include "message_part.h"
#include "stand_in_room.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QtQuickTest>

void WindowTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    qmlRegisterType<StandInRoom>("VelmoTest", 1, 0, "StandInRoom");
    MessagePart::registerForQml();
    engine->rootContext()->setContextProperty("_app", &app_);
    engine->rootContext()->setContextProperty("_accessible", new AccessibleTree(engine));

    QVariantMap pictures;
    pictures["wide"] = writePicture("wide.png", 1000, 500, QColor("#4a90d9"));
    pictures["small"] = writePicture("small.png", 200, 100, QColor("#f5a623"));
    pictures["face"] = writePicture("face.png", 80, 80, QColor("#7ed321"));
    pictures["cover"] = writePicture("cover.png", 396, 222, QColor("#9013fe"));
    engine->rootContext()->setContextProperty("_test_images", pictures);

    // Falls back to the working folder when VELMO_TEST_BINARY_DIR is unset; mkpath also succeeds
    // when the folder already exists.
    const QString binaryDir = qEnvironmentVariable("VELMO_TEST_BINARY_DIR", QDir::currentPath());
    const QString artifacts = binaryDir + "/artifacts";
    QDir().mkpath(artifacts);
    engine->rootContext()->setContextProperty("_artifact_dir", artifacts);
}

// Fills the picture with the colour and draws a white 6-pixel ellipse of half its size in the
// middle: for 200x100 the ellipse sits at (50, 25) and is 100x50. The save result is not checked,
// and the URL is returned either way.
QString WindowTestSetup::writePicture(const QString& name, int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    const QString path = pictures_.filePath(name);
    image.save(path);
    return QUrl::fromLocalFile(path).toString();
}

QUICK_TEST_MAIN_WITH_SETUP(tst_qml_window, WindowTestSetup)

