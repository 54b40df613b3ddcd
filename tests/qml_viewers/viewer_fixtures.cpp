/*
 * Makes the files the viewer tests show: a 2000x1000 and a 200x100 picture and a short clip, all
 * in a temporary folder that lives as long as this object. prepare must run first and succeed
 * before the URLs lead to real files; when a step fails, error_ holds why. Screenshots instead go
 * to the artifact folder in the build tree, named by the caller and overwritten on each run.
 */
#include "viewer_fixtures.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickWindow>

namespace {
const char* const kVideoName = "clip.webm";
}

ViewerFixtures::ViewerFixtures(QObject* parent) : QObject(parent) {}

bool ViewerFixtures::prepare()
{
    // A temporary folder that could not be created fails here rather than as a write error on a
    // later file.
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    // The && chain stops at the first failure, so error_ names that step, and ffmpeg runs only
    // after both pictures were written.
    return makeImage(QStringLiteral("big.png"), 2000, 1000)
        && makeImage(QStringLiteral("small.png"), 200, 100) && makeVideo();
}

// A gradient with a frame, so that a screenshot shows where the edges went.
bool ViewerFixtures::makeImage(const QString& name, int width, int height)
{
    // RGB32 has no alpha, so the whole picture is opaque.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor("#3998ff"));
    gradient.setColorAt(1, QColor("#ff5d23"));
    painter.fillRect(image.rect(), gradient);
    // A 6-pixel pen is centred on a rectangle inset by 3, so the white frame runs from the very
    // edge 6 pixels inwards on every side.
    painter.setPen(QPen(Qt::white, 6));
    painter.drawRect(image.rect().adjusted(3, 3, -3, -3));
    painter.end();
    if (!image.save(dir_.filePath(name))) {
        error_ = QStringLiteral("cannot write ") + name;
        return false;
    }
    return true;
}

// Three seconds of VP8 test pattern: WebM plays with the base GStreamer
// plug-ins alone.
bool ViewerFixtures::makeVideo()
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // ffmpeg is looked up on the PATH; the lavfi test source gives 320x180 at 25 frames per second
    // for 3 seconds, 75 frames in all.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc=size=320x180:rate=25:duration=3", "-c:v", "libvpx", "-b:v", "300k",
                  dir_.filePath(kVideoName)});
    // A start failure or a run past 60 seconds makes waitForFinished false; with the channels
    // merged, readAll returns whatever ffmpeg wrote on both.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        error_ = QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(ffmpeg.readAll());
        return false;
    }
    return true;
}

QUrl ViewerFixtures::bigImage() const
{
    return QUrl::fromLocalFile(dir_.filePath(QStringLiteral("big.png")));
}

QUrl ViewerFixtures::smallImage() const
{
    return QUrl::fromLocalFile(dir_.filePath(QStringLiteral("small.png")));
}

QUrl ViewerFixtures::video() const
{
    return QUrl::fromLocalFile(dir_.filePath(kVideoName));
}

QStringList ViewerFixtures::icons() const
{
    // Only names, sorted, of the SVG and PNG files in the program's resources at :/images.
    return QDir(QStringLiteral(":/images")).entryList({"*.svg", "*.png"}, QDir::Files, QDir::Name);
}

QString ViewerFixtures::saveScreenshot(QObject* window, const QString& name) const
{
    // Anything that is not a QQuickWindow yields an empty string.
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    if (!quickWindow)
        return QString();
    const QString folder = QStringLiteral(VELMO_ARTIFACT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    // The grab is of the window's current frame; a failed save also yields an empty string.
    return quickWindow->grabWindow().save(path) ? path : QString();
}
