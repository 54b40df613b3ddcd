/*
 * Makes a short synthetic video for tests by running ffmpeg on generated bars and a tone. The
 * result is true only when the process ends normally with exit code zero.
 */
#include "test_clip.h"

#include <QProcess>

bool writeTestClip(const QString& path, int seconds)
{
    const QString duration = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=duration=" + duration + ":size=320x180:rate=25", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=" + duration, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "-shortest", path});
    // Waits at most 60 seconds. A timeout, a crash or a nonzero exit all count as failure, and the
    // merged output is then logged.
    const bool ok = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
    if (!ok)
        qWarning("ffmpeg failed: %s", ffmpeg.readAll().constData());
    return ok;
}
