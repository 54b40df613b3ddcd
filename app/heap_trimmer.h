#pragma once

#include <QObject>
#include <QTimer>

// Gives the heap's free pages back to the system once the program has been
// quiet for a while after work that allocated and freed much: a window
// opening (QML compiled and built, the scene graph set up) or a burst of
// messages (rows built and dropped, delegates made and reused). The
// allocator keeps what it freed for the next allocation, and without this
// the resident size stays at the highest it ever was.
class HeapTrimmer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultQuietMs = 3000;

    explicit HeapTrimmer(int quietMs = kDefaultQuietMs, QObject* parent = nullptr);

    // Work happened: trim once nothing more happens for the quiet time.
    void poke();

signals:
    // Emitted just before the trim (directly connected slots run first), for
    // whoever holds garbage of its own to free it where the trim sees it.
    void aboutToTrim();
    void trimmed();

private:
    void trim();

    QTimer quiet_;
};
