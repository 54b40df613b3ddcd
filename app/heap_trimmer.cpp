#include "app/heap_trimmer.h"

#include <malloc.h>

HeapTrimmer::HeapTrimmer(int quietMs, QObject* parent) : QObject(parent)
{
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietMs);
    // Coarse: a second's slack costs nothing and lets the system batch wake-ups.
    quiet_.setTimerType(Qt::CoarseTimer);
    connect(&quiet_, &QTimer::timeout, this, &HeapTrimmer::trim);
}

void HeapTrimmer::poke()
{
    quiet_.start();
}

void HeapTrimmer::trim()
{
    emit aboutToTrim();
    malloc_trim(0);
    emit trimmed();
}
