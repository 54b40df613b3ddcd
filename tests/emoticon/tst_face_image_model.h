/*
 * Declares the QtTest slots for FaceImageModel, run by the shared main.
 */
#pragma once

#include <QObject>

class TestFaceImageModel : public QObject {
    Q_OBJECT
private slots:
    void rolesAndRows();
    void appendAndClearNotify();
};
