#include "accessible_tree.h"
#include "call_recorder.h"
#include "models/member_model.h"
#include "models/window_kinds.h"
#include "stand_in_app.h"
#include "stand_in_face_parser.h"
#include "stand_in_room.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQuickTest>

#include <dlfcn.h>

namespace {

QString drawPicture(const QString& path, int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(2, 2, width - 4, height - 4));
    painter.end();
    image.save(path);
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

// Puts the stand-ins for the window's context objects into the engine, all
// recording into one call log (_recorder), and draws the pictures the tests
// insert. Drafts land in a private data folder, never the user's.
class Setup : public QObject {
    Q_OBJECT
public:
    Setup()
    {
        // Mesa's software driver is unloaded when the display closes, and the
        // leak checker can then no longer tell its allocations from ours:
        // keep it loaded so that the shared suppressions recognise it.
        dlopen(SOFTWARE_GL_DRIVER, RTLD_NOW | RTLD_NODELETE);
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    }

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QVariantMap files;
        for (int i = 0; i < 12; ++i)
            drawPicture(dir_.filePath(QStringLiteral("face%1.png").arg(i)), 150, 150,
                        QColor::fromHsv(i * 30, 200, 230));
        // A pattern: QUrl would escape its %1.
        const QString face = QStringLiteral("file://") + dir_.filePath("face%1.png");
        const QString tab = drawPicture(dir_.filePath("tab.png"), 26, 26, QColor("#ff4823"));
        files["face"] = face;
        files["wide"] = drawPicture(dir_.filePath("wide.png"), 400, 200, QColor("#3998ff"));
        files["small"] = drawPicture(dir_.filePath("small.png"), 60, 40, QColor("#aa33aa"));
        files["tall"] = drawPicture(dir_.filePath("tall.png"), 100, 200, QColor("#33aa55"));
        files["avatar"] = drawPicture(dir_.filePath("avatar.png"), 76, 76, QColor("#ffaa00"));

        const QString artifacts = qEnvironmentVariable("VELMO_TEST_BINARY_DIR", QDir::tempPath())
            + QStringLiteral("/artifacts/qml_input");
        QDir().mkpath(artifacts);
        files["artifacts"] = artifacts;

        registerWindowKindsForQml();
        qRegisterMetaType<StandInFaceParser*>();
        qRegisterMetaType<FaceImageModel*>();
        qRegisterMetaType<MemberModel*>();
        auto* recorder = new CallRecorder(engine);
        auto* parser = new StandInFaceParser(face, tab, engine);
        parser->setCallLog(recorder);
        auto* room = new StandInRoom(engine);
        room->setCallLog(recorder);
        room->setFaceImageParser(parser);
        room->viewReporter()->setCallLog(recorder);
        auto* app = new StandInApp(engine);
        app->setCallLog(recorder);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty("_recorder", recorder);
        context->setContextProperty("_chat_room", room);
        context->setContextProperty("_app", app);
        context->setContextProperty("_view_reporter", room->viewReporter());
        context->setContextProperty("_files", files);
        context->setContextProperty("_accessible", new AccessibleTree(engine));
    }

private:
    QTemporaryDir dir_;
};

QUICK_TEST_MAIN_WITH_SETUP(qml_input, Setup)

#include "tst_qml_input.moc"
