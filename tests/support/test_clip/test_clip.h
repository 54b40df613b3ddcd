#pragma once

#include <QString>

// Writes a clip shaped like the platform's videos to `path`: colour bars
// with a counter and a 440 Hz tone, H.264 and AAC in MP4 with its index at
// the end, so that a player has to ask for byte ranges. False when ffmpeg
// failed.
bool writeTestClip(const QString& path, int seconds);
