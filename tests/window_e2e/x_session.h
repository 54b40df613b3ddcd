#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The X display the test runs on, driven the way a person would: pointer,
// keyboard and screenshots, through xdotool and ImageMagick.
class XSession {
public:
    // Output of xdotool with these arguments; empty on failure.
    static QString xdotool(const QStringList& arguments);
    // The newest visible window whose title matches the pattern, 0 when none.
    static quint64 findWindow(const QString& titlePattern);
    static quint64 waitForWindow(const QString& titlePattern, int timeoutMs = 20000);
    static bool waitUntilGone(const QString& titlePattern, int timeoutMs = 10000);
    static QString windowName(quint64 window);
    static QRect geometry(quint64 window);
    static QSize screenSize();

    // Gives the window the keyboard: bare Xvfb has no window manager to do it.
    static void focus(quint64 window);
    // Moves there, then clicks (button 1 left, 3 right, 4/5 wheel).
    static void click(const QPoint& screenPoint, int button = 1, int repeat = 1);
    static void type(const QString& text);
    static void key(const QString& keys);

    // The screen's pixels inside `area` (the whole screen when null), also
    // saved as a PNG when `file` is given.
    static QImage grab(const QRect& area = QRect(), const QString& file = QString());
    // Whether any pixel inside `area` of the image is close to `colour`.
    static bool hasColour(const QImage& image, const QRect& area, QRgb colour, int tolerance = 24);
    // The middle of the first horizontal run of at least `length` pixels
    // close to `colour` inside `area`: a solid shape rather than anti-aliased
    // text. Null when there is none.
    static QPoint findRun(const QImage& image, const QRect& area, QRgb colour, int length, int tolerance = 8);

    // Waits until what `area` shows has come to rest (a list scrolled, a
    // popup opened, a page rendered): two grabs in a row alike. The last
    // grab; null when it was still changing at the timeout.
    static QImage waitUntilStill(const QRect& area, int timeoutMs = 10000);
    // Waits until `area` no longer shows `before`, then until it is still.
    static QImage waitForChange(const QRect& area, const QImage& before, int timeoutMs = 10000);
    // Waits until a pixel close to `colour` shows inside `part` (relative to `area`).
    static bool waitForColour(const QRect& area, const QRect& part, QRgb colour, int tolerance, int timeoutMs = 10000);
    // Waits until a solid run (see findRun) shows inside `part`; its middle
    // relative to `area`, null at the timeout.
    static QPoint waitForRun(const QRect& area, const QRect& part, QRgb colour, int length, int timeoutMs = 10000);
};
