#pragma once

#include <QSize>
#include <QtGlobal>

// The limits every picture of the chat stays within, whether it is sent
// from this machine or shown from the network: the file or download size,
// and the pixels a picture may have once decoded (checked from its header,
// before any decoding).
struct PictureLimits {
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 4096LL * 4096LL;
    // How long a download may go without progress before it is given up.
    static constexpr int kLoadTimeoutMs = 15000;

    static bool pixelsAllowed(const QSize& size)
    {
        return size.isValid() && !size.isEmpty()
            && static_cast<qint64>(size.width()) * size.height() <= kMaxPixels;
    }
};
