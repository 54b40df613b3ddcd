// Prints how long convertFaceText takes for a catalogue of 500 emoticons and
// received texts of growing length, to show the time grows linearly.
#include "catalogue_fixture.h"

#include "emoticon/face_image_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

namespace {

// Catalogue size. mixedText also draws token numbers below it, so every generated token names an
// emoticon that exists.
const int kEmoticons = 500;

// Serves as both the emoticon name and, with ".png" appended, its picture file, so tokens in the
// text and catalogue entries match.
QString emoticonName(int i)
{
    return QStringLiteral("face%1").arg(i);
}

// Words, known tokens and unknown bracketed words, as chat text mixes them.
QString mixedText(int length, QRandomGenerator& random)
{
    QString text;
    while (text.size() < length) {
        // Draws 0 to 9. Values 0 to 2 (30%) give a known token, 3 (10%) an unknown bracketed word,
        // and 4 to 9 plain words.
        const int pick = int(random.bounded(10));
        if (pick < 3)
            text += QLatin1Char('[') + emoticonName(int(random.bounded(kEmoticons))) + QLatin1Char(']');
        else if (pick == 3)
            text += QStringLiteral("[not a face]");
        else
            text += QStringLiteral("word ");
    }
    // The last piece can run past the target. Truncating makes the size exactly `length`, even if
    // that cuts a token in half.
    text.truncate(length);
    return text;
}

double microsecondsPerCall(FaceImageParser& parser, const QString& text)
{
    QElapsedTimer timer;
    int calls = 0;
    timer.start();
    // Calls are repeated until at least 300 ms have passed, so short texts run many times and the
    // average is steady.
    do {
        // convertFaceText rewrites its argument in place, so each call works on its own copy of
        // the input.
        QString copy = text;
        parser.convertFaceText(copy);
        ++calls;
    } while (timer.nsecsElapsed() < 300 * 1000 * 1000LL);
    // Total nanoseconds / 1000 / calls gives microseconds per call. For example, 300,000,000 ns
    // over 600 calls is 500 us.
    return double(timer.nsecsElapsed()) / 1000.0 / calls;
}

void report(FaceImageParser& parser, const char* kind, const QString& text)
{
    const double us = microsecondsPerCall(parser, text);
    // The last column divides by text size per 1000 chars. It stays about flat across lengths when
    // time is linear.
    std::printf("%-22s %8d chars %12.1f us/call %8.3f us/1000 chars\n", kind, int(text.size()), us,
                us * 1000.0 / text.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CatalogueFixture fixture;
    CatalogueFixture::Emotions emotions;
    for (int i = 0; i < kEmoticons; ++i)
        emotions.append({emoticonName(i), emoticonName(i) + QStringLiteral(".png")});
    const QString entry = fixture.addPackage(QStringLiteral("bench"), QStringLiteral("Bench"), QStringLiteral("tab.png"), emotions);
    fixture.writeSettings({entry}, {QStringLiteral("Bench")});

    FaceImageParser parser(fixture.settingsFile(), nullptr);
    // Builds the token map that convertFaceText looks up. The count printed next shows how many
    // emoticons it holds.
    parser.buildFaceMap();
    std::printf("catalogue: %d emoticons\n", int(parser.faceMap().size()));

    // A fixed seed makes every run convert the same mixed texts.
    QRandomGenerator random(20240607);
    for (const int length : {2000, 20000, 200000})
        report(parser, "mixed text", mixedText(length, random));
    for (const int length : {2000, 20000, 200000}) {
        // "[face42]" is 8 characters, so length / 8 copies give a text of about `length`.
        report(parser, "only tokens", QStringLiteral("[face42]").repeated(length / 8));
        // Every '[' opens a candidate that only the final ']' closes. For length 2000 that is 1999
        // '[' followed by one ']'.
        report(parser, "only open brackets", QStringLiteral("[").repeated(length - 1) + QLatin1Char(']'));
    }
    return 0;
}
