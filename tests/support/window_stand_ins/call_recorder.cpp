/*
 * Keeps every call as a map in one ordered list and filters that list by name when asked.
 */
#include "call_recorder.h"

#include <QVariantMap>

void CallRecorder::record(const QString& name, const QVariantList& args)
{
    calls_.append(QVariantMap{{"name", name}, {"args", args}});
}

QVariantList CallRecorder::callsOf(const QString& name) const
{
    QVariantList found;
    // A linear scan, so the log's order is kept.
    for (const QVariant& call : calls_) {
        if (call.toMap().value("name").toString() == name)
            found.append(call);
    }
    return found;
}
