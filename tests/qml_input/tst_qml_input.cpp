#include "accessible_tree.h"
#include "call_recorder.h"
#include "fake_app.h"
#include "fake_chat_room.h"
#include "fake_face_parser.h"
#include "fake_view_reporter.h"
#include "models/member_model.h"
#include "models/window_kinds.h"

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

// Puts the stand-ins for the window's context objects into the engine and
// draws the pictures the tests insert.
class Setup : public QObject {
    Q_OBJECT
public:
    Setup()
    {
        // Mesa's software driver is unloaded when the display closes, and the
        // leak checker can then no longer tell its allocations from ours:
        // keep it loaded so that the shared suppressions recognise it.
        dlopen(SOFTWARE_GL_DRIVER, RTLD_NOW | RTLD_NODELETE);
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
        qRegisterMetaType<FakeFaceParser*>();
        qRegisterMetaType<FaceImageModel*>();
        qRegisterMetaType<MemberModel*>();
        auto* recorder = new CallRecorder(engine);
        auto* parser = new FakeFaceParser(recorder, face, tab, engine);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty("_recorder", recorder);
        context->setContextProperty("_chat_room", new FakeChatRoom(recorder, parser, engine));
        context->setContextProperty("_app", new FakeApp(recorder, engine));
        context->setContextProperty("_view_reporter", new FakeViewReporter(recorder, engine));
        context->setContextProperty("_files", files);
        context->setContextProperty("_accessible", new AccessibleTree(engine));
    }

private:
    QTemporaryDir dir_;
};

QUICK_TEST_MAIN_WITH_SETUP(qml_input, Setup)

#include "tst_qml_input.moc"
