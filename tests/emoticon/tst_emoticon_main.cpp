#include "tst_face_image_model.h"
#include "tst_face_image_parser.h"

#include <QCoreApplication>
#include <QtTest>

// Parsing rich text into a document needs no layout, so no display either.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        TestFaceImageModel test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestFaceImageParser test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}
