#pragma once

#include <QObject>

// Keys sent to a given window, as the desktop would: QML's own key
// functions reach only the test's window, and shortcuts need the real path.
class WindowKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void click(QObject* window, int key, int modifiers = 0);
    Q_INVOKABLE bool activate(QObject* window);
};
