#pragma once

#include <QQuickImageProvider>

// Emoticon pictures for the message list. A text document loads a picture
// with a local file URL by itself and decodes it once per document, that is
// once per row on screen and again for every message a reused row shows.
// Pictures named through this provider go through the engine's picture
// cache instead: decoded once, shared by every row.
//
// Only pictures the catalogue named are served: an id is a number that
// sourceFor() handed out, never a path, so a text cannot ask for any other
// file.
class EmoticonImageProvider : public QQuickImageProvider {
public:
    // The name the provider is added to an engine under.
    static const QString kName;
    // Past this many pictures new ones keep their file URL (still shown,
    // decoded by each row's text document), so the table cannot grow without
    // end.
    static constexpr int kMaxPictures = 8192;
    // The size rows show an emoticon at, in device-independent pixels.
    static constexpr int kShownSide = 46;

    // Pictures are kept at most `largestSide` pixels wide and high rather
    // than at the size they were drawn at, which is often 150 px or more.
    explicit EmoticonImageProvider(int largestSide = kShownSide);

    // The source for an <img> tag showing the picture at `fileUrl`, a local
    // file URL; any other URL comes back unchanged.
    static QString sourceFor(const QString& fileUrl);
    // Whether `source` is one sourceFor() handed out: a row's emoticon
    // copied and pasted into the editor.
    static bool isSource(const QString& source);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Adds a provider to `engine` unless it has one, keeping pictures at
    // the shown size on the densest screen there is.
    static void addTo(class QQmlEngine* engine);

private:
    const int largestSide_;
};
