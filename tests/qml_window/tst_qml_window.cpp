/*
 * Runs the window QML tests with five drawn pictures whose sizes the message view's layout is
 * measured against.
 */
#include "window_test_setup.h"

#include <QtQuickTest>

// Pictures of the sizes the message view's layout is checked against.
class QmlWindowSetup : public WindowTestSetup {
public:
    // Each entry is a key, width, height and colour; wide is 2:1 and frame 16:9.
    QmlWindowSetup()
        : WindowTestSetup(QString(), {{"wide", 1000, 500, QColor("#4a90d9")},
                                      {"small", 200, 100, QColor("#f5a623")},
                                      {"face", 80, 80, QColor("#7ed321")},
                                      {"cover", 396, 222, QColor("#9013fe")},
                                      {"frame", 1280, 720, QColor("#50e3c2")}})
    {
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml_window, QmlWindowSetup)
