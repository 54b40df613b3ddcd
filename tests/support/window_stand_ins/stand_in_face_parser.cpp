/*
 * Fills two owned image models with a fake emoticon catalogue. parserConfig() rebuilds the tab
 * model with tabCount packages named pkg0, pkg1 and so on, then loads pkg0's faces.
 * parserConfig(name) refills only the face model for one package.
 */
#include "stand_in_face_parser.h"

StandInFaceParser::StandInFaceParser(const QString& facePicture, const QString& tabPicture, QObject* parent)
    : QObject(parent)
    , facePicture_(facePicture)
    , tabPicture_(tabPicture)
    , faces_(new FaceImageModel(this))
    , tabs_(new FaceImageModel(this))
{
}

void StandInFaceParser::parserConfig()
{
    logCall(callLog_, "parserConfig");
    tabs_->clearFaces();
    for (int i = 0; i < tabCount; ++i)
        tabs_->appendFace(FaceItem{tabPicture_, QStringLiteral("pkg%1").arg(i)});
    // With tabCount zero only the tabs are cleared, and the face model keeps its earlier rows.
    if (tabCount > 0)
        parserConfig(QStringLiteral("pkg0"));
}

void StandInFaceParser::parserConfig(const QString& name)
{
    logCall(callLog_, "parserConfigName", {name});
    faces_->clearFaces();
    for (int i = 0; i < faceCount; ++i)
        faces_->appendFace(FaceItem{facePicture_.arg(i % 12),
                                    QStringLiteral("%1脸%2").arg(name.right(1)).arg(i)});
}

void StandInFaceParser::reset()
{
    faces_->clearFaces();
    tabs_->clearFaces();
}
