#include <dlfcn.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "accessible_tree.h"
#include "stand_in_room.h"
#include "viewer_fixtures.h"

// Gives the viewer documents a chat room stand-in, the staged video module
// and the pictures and video they show.
class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        keepGraphicsDriverLoaded();
        if (!fixtures_.prepare())
            qFatal("viewer fixtures: %s", qPrintable(fixtures_.error()));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(VELMO_QML_IMPORT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("_chat_room"), &chatRoom_);
        engine->rootContext()->setContextProperty(QStringLiteral("_fixtures"), &fixtures_);
        engine->rootContext()->setContextProperty(QStringLiteral("_accessible"), new AccessibleTree(engine));
    }

private:
    // Mesa unloads its software driver at exit; the leak checker then cannot
    // name the library behind the driver's lasting allocations, and so
    // cannot match them against the suppressions.
    static void keepGraphicsDriverLoaded()
    {
        for (const char* name : {"libLLVM-15.so.1", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(name, RTLD_NOW | RTLD_NODELETE);
    }

    StandInRoom chatRoom_;
    ViewerFixtures fixtures_;
};

// The graphics, D-Bus and GStreamer libraries keep allocations for the life
// of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libLLVM\nleak:swrast_dri.so\nleak:libEGL_mesa.so\n"
           "leak:libGLX_mesa.so\nleak:libfontconfig.so\nleak:libX11.so\nleak:libgst\n"
           "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libpulse\n";
}

QUICK_TEST_MAIN_WITH_SETUP(qml_viewers, Setup)

#include "tst_qml_viewers.moc"
