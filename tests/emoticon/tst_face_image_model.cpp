/*
 * Checks FaceImageModel as a flat list model. QAbstractItemModelTester watches every change for
 * consistency. The role table must map role 0 to the path and role 1 to the name, and rows or
 * roles out of range must return invalid variants. The second test uses signal spies to require
 * one insert per appended face, and on clear a single removal spanning all rows, or none when
 * already empty.
 */
#include "tst_face_image_model.h"

#include "emoticon/face_image_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

void TestFaceImageModel::rolesAndRows()
{
    FaceImageModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.appendFace({QStringLiteral("file:///a/smile.png"), QStringLiteral("smile")});
    model.appendFace({QStringLiteral("file:///a/cry.png"), QStringLiteral("cry")});

    const QHash<int, QByteArray> roles = model.roleNames();
    QCOMPARE(roles.size(), 2);
    QCOMPARE(roles.value(0), QByteArray("_role_Path"));
    QCOMPARE(roles.value(1), QByteArray("_role_Name"));

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(1), 0).toString(), QStringLiteral("file:///a/cry.png"));
    QCOMPARE(model.data(model.index(1), 1).toString(), QStringLiteral("cry"));
    QCOMPARE(model.data(model.index(0), 1).toString(), QStringLiteral("smile"));
    QVERIFY(!model.data(model.index(0), 2).isValid());
    QVERIFY(!model.data(model.index(2), 0).isValid());
    QVERIFY(!model.data(QModelIndex(), 0).isValid());
}

void TestFaceImageModel::appendAndClearNotify()
{
    FaceImageModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.clearFaces();
    QCOMPARE(removed.count(), 0);

    model.appendFace({QStringLiteral("p0"), QStringLiteral("n0")});
    model.appendFace({QStringLiteral("p1"), QStringLiteral("n1")});
    QCOMPARE(inserted.count(), 2);
    // rowsInserted carries (parent, first, last), and the second append inserts row 1 only.
    QCOMPARE(inserted.at(1).at(1).toInt(), 1);
    QCOMPARE(inserted.at(1).at(2).toInt(), 1);

    model.clearFaces();
    QCOMPARE(removed.count(), 1);
    // A single removal covers rows 0 to 1.
    QCOMPARE(removed.at(0).at(1).toInt(), 0);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QCOMPARE(model.rowCount(), 0);
}
