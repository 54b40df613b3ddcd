/*
 * Prepares the QML engine for window tests. The constructor points XDG_DATA_HOME into dir_'s data
 * folder. qmlEngineAvailable registers the types, installs the _app, _accessible, _keys,
 * _test_images and _artifact_dir context properties, and writes each requested picture as a PNG.
 */
#include "window_test_setup.h"

#include "accessible_tree.h"
#include "emoticon/emoticon_image_provider.h"
#include "models/message_model.h"
#include "models/window_kinds.h"
#include "stand_in_room.h"
#include "window_keys.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

WindowTestSetup::WindowTestSetup(const QString& artifactFolder, const QList<Picture>& pictures)
    : artifactFolder_(artifactFolder)
    , pictures_(pictures)
{
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
}

void WindowTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    qmlRegisterType<StandInRoom>("VelmoTest", 1, 0, "StandInRoom");
    registerWindowKindsForQml();
    MessageModel::registerForQml();
    EmoticonImageProvider::addTo(engine);
    QQmlContext* context = engine->rootContext();
    context->setContextProperty("_app", &app_);
    // The helpers are parented to the engine, so they live as long as it does.
    context->setContextProperty("_accessible", new AccessibleTree(engine));
    context->setContextProperty("_keys", new WindowKeys(engine));

    QVariantMap pictures;
    for (const Picture& picture : qAsConst(pictures_))
        pictures[picture.name] = writePicture(picture);
    context->setContextProperty("_test_images", pictures);

    // Without the environment variable the current folder is the base. For example, folder x under
    // base b gives b/artifacts/x.
    QString artifacts = qEnvironmentVariable("VELMO_TEST_BINARY_DIR", QDir::currentPath()) + "/artifacts";
    if (!artifactFolder_.isEmpty())
        artifacts += '/' + artifactFolder_;
    QDir().mkpath(artifacts);
    context->setContextProperty("_artifact_dir", artifacts);
}

// A plain colour with a white ring, so that scaling and cropping show.
QString WindowTestSetup::writePicture(const Picture& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_ARGB32);
    image.fill(picture.colour);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 6));
    // The ring is inset a quarter on each side. For example, a 200x100 picture draws the ellipse
    // at 50,25 with size 100x50.
    painter.drawEllipse(QRect(picture.width / 4, picture.height / 4, picture.width / 2, picture.height / 2));
    painter.end();
    const QString path = dir_.filePath(picture.name + ".png");
    image.save(path);
    return QUrl::fromLocalFile(path).toString();
}
