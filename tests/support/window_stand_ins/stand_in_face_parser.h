#pragma once

#include "call_recorder.h"
#include "emoticon/face_image_model.h"

#include <QObject>
#include <QStringList>

// Stand-in for the room's emoticon parser: a catalogue of tabCount packages
// of faceCount emoticons each. facePicture is a URL pattern whose %1 takes
// the emoticon's index modulo 12.
class StandInFaceParser : public QObject {
    Q_OBJECT
    Q_PROPERTY(FaceImageModel* faceImageModel READ faceImageModel NOTIFY faceImageModelChanged)
    Q_PROPERTY(FaceImageModel* faceImageTabModel READ faceImageTabModel NOTIFY faceImageTabModelChanged)
    Q_PROPERTY(int tabCount MEMBER tabCount)
    Q_PROPERTY(int faceCount MEMBER faceCount)
    Q_PROPERTY(bool loadResource MEMBER loadResource)
public:
    StandInFaceParser(const QString& facePicture, const QString& tabPicture, QObject* parent = nullptr);
    void setCallLog(CallRecorder* log) { callLog_ = log; }

    FaceImageModel* faceImageModel() const { return faces_; }
    FaceImageModel* faceImageTabModel() const { return tabs_; }

    Q_INVOKABLE void parserConfig();
    Q_INVOKABLE void parserConfig(const QString& name);
    Q_INVOKABLE bool isLoadResource() const { return loadResource; }
    // Empties both models, as a fresh room has them.
    Q_INVOKABLE void reset();

    int tabCount = 3;
    int faceCount = 12;
    bool loadResource = true;

signals:
    void faceImageModelChanged();
    void faceImageTabModelChanged();

private:
    CallRecorder* callLog_ = nullptr;
    QString facePicture_;
    QString tabPicture_;
    FaceImageModel* faces_;
    FaceImageModel* tabs_;
};
