#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "chat_room_stand_in.h"
#include "viewer_fixtures.h"

// Gives the viewer documents a chat room stand-in, the staged video module
// and the pictures and video they show.
class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        if (!fixtures_.prepare())
            qFatal("viewer fixtures: %s", qPrintable(fixtures_.error()));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(VELMO_QML_IMPORT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("_chat_room"), &chatRoom_);
        engine->rootContext()->setContextProperty(QStringLiteral("_fixtures"), &fixtures_);
    }

private:
    ChatRoomStandIn chatRoom_;
    ViewerFixtures fixtures_;
};

QUICK_TEST_MAIN_WITH_SETUP(qml_viewers, Setup)

#include "tst_qml_viewers.moc"
