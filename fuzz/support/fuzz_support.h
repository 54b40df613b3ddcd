#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

// Helpers shared by the harnesses in fuzz/harnesses.
namespace fuzz {

// The Qt application object a harness needs, created once. Qt's own warnings
// are dropped: a harness feeds nonsense on purpose and only crashes count.
void ensureCoreApplication();
// Gui classes (documents, images, the clipboard's data) on the offscreen platform.
void ensureGuiApplication();

// The input as bytes (copied: Qt may keep a reference).
QByteArray bytes(const uint8_t* data, size_t size);

// Splits an input into at most `count` parts at lines holding only "---",
// so that seed files of multi-part harnesses stay readable text. Missing
// parts are empty.
QList<QByteArray> parts(const uint8_t* data, size_t size, int count);

// Runs whatever the code under test posted to the event loop.
void drainEvents();

} // namespace fuzz
