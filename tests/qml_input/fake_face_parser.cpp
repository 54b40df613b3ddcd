/*
 * Stands in for the face parser: loading its configuration is logged and fills two owned
 * FaceImageModels, tabs from tabCount and faces from faceCount, with pictures from the paths given
 * at construction.
 */
#include "fake_face_parser.h"

#include "call_recorder.h"

FakeFaceParser::FakeFaceParser(CallRecorder* recorder, const QString& facePicture,
                               const QString& tabPicture, QObject* parent)
    : QObject(parent)
    , recorder_(recorder)
    , facePicture_(facePicture)
    , tabPicture_(tabPicture)
    , faces_(new FaceImageModel(this))
    , tabs_(new FaceImageModel(this))
{
}

// Builds tabs pkg0, pkg1 and so on, then loads pkg0's faces, so the log shows parserConfig
// followed by parserConfigName; with no tabs the faces stay as they were.
void FakeFaceParser::parserConfig()
{
    recorder_->record("parserConfig");
    tabs_->clearFaces();
    for (int i = 0; i < tabCount; ++i)
        tabs_->appendFace(FaceItem{tabPicture_, QStringLiteral("pkg%1").arg(i)});
    if (tabCount > 0)
        parserConfig(QStringLiteral("pkg0"));
}

void FakeFaceParser::parserConfig(const QString& name)
{
    recorder_->record("parserConfigName", {name});
    faces_->clearFaces();
    // The picture path is a pattern whose %1 cycles through 0 to 11; names take the package's last
    // character, so face 13 of pkg0 uses picture 1 and is named 0脸13.
    for (int i = 0; i < faceCount; ++i)
        faces_->appendFace(FaceItem{facePicture_.arg(i % 12),
                                    QStringLiteral("%1脸%2").arg(name.right(1)).arg(i)});
}

void FakeFaceParser::reset()
{
    faces_->clearFaces();
    tabs_->clearFaces();
}
