// The IM library's record of a group's archive, driven by a sequence of
// messages, take-backs and coverage changes read from the input; checks the
// order and bounds of every page it hands out.
#include "fuzz_support.h"

#include <room_archive.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>

#include <cstdlib>

// Each round consumes a choice from 0 to 5 and the fields for it, so a run is any interleaving of
// adds, take-backs, revocation checks, coverage changes, invalidations and page reads on one
// archive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    RoomArchive archive;
    const QStringList senders{QString(), QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("admin")};
    // Senders are picked by index 0 to 3, so the empty name and admin can match this trusted list
    // while alice and bob never do.
    const QStringList trusted{QString(), QStringLiteral("admin")};
    while (in.remaining_bytes() > 0) {
        // Only 5 reaches the default branch, which reads a page.
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            ArchivedMessage m;
            m.id = in.ConsumeIntegral<quint64>();
            m.sender = senders.at(in.ConsumeIntegralInRange(0, 3));
            archive.add(m);
            break;
        }
        case 1:
            archive.addRetraction(in.ConsumeIntegral<quint64>(), senders.at(in.ConsumeIntegralInRange(0, 3)),
                                  in.ConsumeIntegral<quint64>());
            break;
        case 2: {
            const quint64 id = in.ConsumeIntegral<quint64>();
            // isRevoked runs only on an id the archive found, and its answer is not checked.
            if (const ArchivedMessage* m = archive.find(id))
                archive.isRevoked(*m, trusted, in.ConsumeIntegral<qint64>());
            break;
        }
        case 3:
            archive.extendCoverage(in.ConsumeIntegral<quint64>(), in.ConsumeBool());
            break;
        case 4:
            archive.invalidate();
            break;
        default: {
            const quint64 anchor = in.ConsumeIntegral<quint64>();
            const bool inclusive = in.ConsumeBool();
            // The count is capped at 300, so a page may also be asked for zero messages.
            const int count = in.ConsumeIntegralInRange(0, 300);
            const QList<ArchivedMessage> page = archive.below(anchor, inclusive, count);
            if (page.size() > count)
                std::abort();
            for (int i = 0; i < page.size(); ++i) {
                const quint64 id = page.at(i).id;
                // Ids must strictly fall: a page of 9, 7, 4 passes and 9, 9 aborts. Anchor 0 sets
                // no bound; with anchor 7, id 7 aborts unless inclusive.
                if ((i > 0 && page.at(i - 1).id <= id)
                    || (anchor != 0 && (inclusive ? id > anchor : id >= anchor)))
                    std::abort(); // newest first, below the anchor
            }
            archive.covers(anchor);
            break;
        }
        }
    }
    return 0;
}
