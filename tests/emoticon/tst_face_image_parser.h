/*
 * Declares the Qt Test slots for the face image parser, grouped by settings lookup, package
 * loading, text conversion, face names and the picture provider. QtTest calls init before and
 * cleanup after every test function, and each slot ending in _data supplies the rows for the slot
 * of the same name without that suffix.
 */
#pragma once

#include "catalogue_fixture.h"

#include <QObject>
#include <memory>

#include "emoticon/face_image_parser.h"

class TestFaceImageParser : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void settingsPathRule_data();
    void settingsPathRule();
    void settingsFileFoundFromDataLocation();

    void isLoadResource_data();
    void isLoadResource();
    void tabsFollowNameListAndLoadFirstPackage();
    void uncleanMetaSkipsThePackage_data();
    void uncleanMetaSkipsThePackage();
    void packageByName();
    void panelDrivesParserFromQml();
    void unreadableFolderEndsTheScan();
    void missingSettingsFile();

    void convertFaceText_data();
    void convertFaceText();
    void pictureUrlCannotLeaveItsAttribute();
    void convertedTextRoundTripsThroughDocument();
    void longTokenHeavyText_data();
    void longTokenHeavyText();

    void faceNameOfImage_data();
    void faceNameOfImage();
    void laterPackageWinsEqualNames();
    void faceMapBuiltOnce();

    void shownPicturesAreSharedThroughTheProvider();
    void providerServesNothingButWhatItHandedOut_data();
    void providerServesNothingButWhatItHandedOut();
    void onlyLocalPicturesGoThroughTheProvider();

private:
    QString expand(QString text) const;

    std::unique_ptr<CatalogueFixture> fixture_;
    std::unique_ptr<FaceImageParser> parser_;
    QString classic_;
    QString extra_;
};
