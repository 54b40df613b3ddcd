/*
 * Drives an X display for tests by running xdotool and ImageMagick's import as child processes,
 * then parsing their text output or the PNG they write. Window lookups, input and screenshots all
 * call out through run, which blocks up to 15 seconds per command. The wait helpers poll with
 * QTest::qWaitFor, which keeps the Qt event loop turning, and re-grab the screen until a pixel
 * test or image comparison holds.
 */
#include "x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns the trimmed standard output, or an empty string when the program does not finish within
// 15 seconds or fails to start.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        // Kills the process and waits for it, so it has ended before QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Sums the per-channel differences and ignores alpha, giving 0 to 765; (255,0,0) against
// (250,10,0) gives 5+10+0=15, within hasColour's default tolerance of 24.
int colourDistance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

} // namespace

QString XSession::xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

quint64 XSession::findWindow(const QString& titlePattern)
{
    const QStringList ids = xdotool({"search", "--onlyvisible", "--name", titlePattern}).split('\n', Qt::SkipEmptyParts);
    // xdotool prints one id per line and the last one is taken; text that does not parse as a
    // number gives 0, the same as no match.
    return ids.isEmpty() ? 0 : ids.last().toULongLong();
}

quint64 XSession::waitForWindow(const QString& titlePattern, int timeoutMs)
{
    quint64 window = 0;
    // The lambda stores each poll's result in window, so 0 already means a timeout and the wait's
    // own result is not needed.
    static_cast<void>(QTest::qWaitFor([&] { return (window = findWindow(titlePattern)) != 0; }, timeoutMs));
    return window;
}

bool XSession::waitUntilGone(const QString& titlePattern, int timeoutMs)
{
    return QTest::qWaitFor([&] { return findWindow(titlePattern) == 0; }, timeoutMs);
}

QString XSession::windowName(quint64 window)
{
    return xdotool({"getwindowname", QString::number(window)});
}

QRect XSession::geometry(quint64 window)
{
    // "X=..\nY=..\nWIDTH=..\nHEIGHT=.." from --shell.
    const QString shell = xdotool({"getwindowgeometry", "--shell", QString::number(window)});
    auto value = [&](const QString& name) {
        // MultilineOption lets ^ and $ match at each line; a missing key gives -1.
        const QRegularExpressionMatch m = QRegularExpression("^" + name + "=(-?\\d+)$", QRegularExpression::MultilineOption).match(shell);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QSize XSession::screenSize()
{
    const QStringList size = xdotool({"getdisplaygeometry"}).split(' ');
    // Output such as "1280 1024" gives QSize(1280,1024); any other shape gives an invalid size.
    return size.size() == 2 ? QSize(size.at(0).toInt(), size.at(1).toInt()) : QSize();
}

void XSession::focus(quint64 window)
{
    xdotool({"windowfocus", QString::number(window)});
}

void XSession::click(const QPoint& screenPoint, int button, int repeat)
{
    xdotool({"mousemove", QString::number(screenPoint.x()), QString::number(screenPoint.y())});
    // Qt needs to see the pointer arrive before a press counts as on the item.
    QTest::qWait(150);
    // An 80 ms gap separates repeated clicks, so repeat 2 acts as a double click.
    xdotool({"click", "--repeat", QString::number(repeat), "--delay", "80", QString::number(button)});
    QTest::qWait(150);
}

void XSession::type(const QString& text)
{
    xdotool({"type", "--delay", "30", text});
}

void XSession::key(const QString& keys)
{
    xdotool({"key", keys});
}

QImage XSession::grab(const QRect& area, const QString& file)
{
    // The temporary directory is deleted on return, after QImage has read the file.
    QTemporaryDir dir;
    const QString target = file.isEmpty() ? dir.filePath("grab.png") : file;
    if (!file.isEmpty())
        QDir().mkpath(QFileInfo(file).absolutePath());
    QStringList arguments{"-window", "root"};
    if (!area.isNull())
        arguments << "-crop" << QString("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    arguments << "+repage" << target;
    run(QStringLiteral("import"), arguments);
    return QImage(target);
}

bool XSession::hasColour(const QImage& image, const QRect& area, QRgb colour, int tolerance)
{
    // Clipping to the image keeps pixel() in range; an empty overlap returns false.
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (colourDistance(image.pixel(x, y), colour) <= tolerance)
                return true;
        }
    }
    return false;
}

QPoint XSession::findRun(const QImage& image, const QRect& area, QRgb colour, int length, int tolerance)
{
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        int run = 0;
        for (int x = box.left(); x <= box.right(); ++x) {
            // Counts consecutive matches and resets on a miss; with length 5 and matches at
            // x=10..14, at x=14 it returns x=12.
            run = colourDistance(image.pixel(x, y), colour) <= tolerance ? run + 1 : 0;
            if (run >= length)
                return QPoint(x - run / 2, y);
        }
    }
    return {};
}

QImage XSession::waitUntilStill(const QRect& area, int timeoutMs)
{
    QImage previous = grab(area);
    QImage current;
    const bool still = QTest::qWaitFor(
        [&] {
            current = grab(area);
            // A null grab never counts as still, so a failing import keeps polling until the
            // timeout.
            const bool alike = !current.isNull() && current == previous;
            previous = current;
            return alike;
        },
        timeoutMs);
    return still ? current : QImage();
}

QImage XSession::waitForChange(const QRect& area, const QImage& before, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    if (!QTest::qWaitFor([&] { const QImage now = grab(area); return !now.isNull() && now != before; }, timeoutMs))
        return {};
    // Settling gets the remaining budget but at least 1000 ms, so the total can exceed timeoutMs.
    return waitUntilStill(area, int(qMax<qint64>(1000, timeoutMs - clock.elapsed())));
}

bool XSession::waitForColour(const QRect& area, const QRect& part, QRgb colour, int tolerance, int timeoutMs)
{
    // part is checked against the cropped grab, whose origin is the corner of area.
    return QTest::qWaitFor([&] { return hasColour(grab(area), part, colour, tolerance); }, timeoutMs);
}

QPoint XSession::waitForRun(const QRect& area, const QRect& part, QRgb colour, int length, int timeoutMs)
{
    QPoint found;
    static_cast<void>(QTest::qWaitFor([&] { return !(found = findRun(grab(area), part, colour, length)).isNull(); }, timeoutMs));
    return found;
}
