#pragma once

#include <QObject>

// A request object made on first use, owned by `owner`, with its signals
// connected once by `connectOnce(request)`; later calls hand back the same
// object. Requests keep state between calls (the black list's model), so
// each kind exists once per owner.
template <class Request, class Connect>
Request* lazyRequest(Request*& slot, QObject* owner, Connect connectOnce)
{
    if (!slot) {
        slot = new Request(owner);
        connectOnce(slot);
    }
    return slot;
}
