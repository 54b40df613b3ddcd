// The parent client's emoticon catalogue: a package's meta.json (first part
// of the input) loaded through the settings file, then a text (second part)
// converted with the tokens it defines, and the pictures turned back into
// tokens.
#include "fuzz_support.h"

#include "emoticon/face_image_parser.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir scratch;
    static const QString package = scratch.filePath(QStringLiteral("package")) + QLatin1Char('/');
    static const QString settingsFile = scratch.filePath(QStringLiteral("config.ini"));
    static bool prepared = false;
    if (!prepared) {
        QDir().mkpath(package);
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("FaceImageList/FaceList"), QStringList{package, package});
        settings.setValue(QStringLiteral("FaceImageList/FaceNameList"), QStringList{QStringLiteral("default")});
        settings.sync();
        prepared = true;
    }
    const QList<QByteArray> input = fuzz::parts(data, size, 2);
    writeFile(package + QStringLiteral("meta.json"), input.at(0));

    FaceImageParser faces(settingsFile, nullptr);
    faces.parserConfig();
    faces.isLoadResource();
    faces.buildFaceMap();
    QString text = QString::fromUtf8(input.at(1)).toHtmlEscaped();
    faces.convertFaceText(text);
    for (auto it = faces.faceMap().cbegin(); it != faces.faceMap().cend(); ++it) {
        QString url = it.value();
        faces.faceNameOfImage(url);
    }
    return 0;
}
