/*
 * Runs the comfort QML tests on the shared window setup, with screenshots under the qml_comforts
 * name and two drawn pictures.
 */
#include "window_test_setup.h"

#include <QtQuickTest>

// The drafts' pictures; screenshots go to artifacts/qml_comforts.
class ComfortsSetup : public WindowTestSetup {
public:
    // Each entry is a picture's key, width, height and fill colour: small is 120x60 orange, face
    // 80x80 green.
    ComfortsSetup()
        : WindowTestSetup(QStringLiteral("qml_comforts"),
                          {{"small", 120, 60, QColor("#f5a623")}, {"face", 80, 80, QColor("#7ed321")}})
    {
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml_comforts, ComfortsSetup)
