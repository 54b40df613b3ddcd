// The tests' application is a QGuiApplication: QTest's key functions must
// not take it for a widgets one.
#undef QT_WIDGETS_LIB

#include "window_keys.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

void WindowKeys::click(QObject* window, int key, int modifiers)
{
    if (auto* w = qobject_cast<QWindow*>(window))
        QTest::keyClick(w, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
}

bool WindowKeys::activate(QObject* window)
{
    auto* w = qobject_cast<QWindow*>(window);
    if (!w)
        return false;
    w->requestActivate();
    // Shortcuts go to the focus window, which follows activation a little later.
    return QTest::qWaitForWindowActive(w) && QTest::qWaitFor([w] { return QGuiApplication::focusWindow() == w; });
}
