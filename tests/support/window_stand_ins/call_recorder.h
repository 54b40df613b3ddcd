#pragma once

#include <QObject>
#include <QVariantList>

// One log of the calls the stand-ins received, in order, for a Quick test
// that reads calls by name and arguments across the room, the application,
// the reporter and the emoticon parser (each keeps its own text lines too).
// Each call is a map {"name": ..., "args": [...]}.
class CallRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void record(const QString& name, const QVariantList& args = {});

    Q_INVOKABLE void clear() { calls_.clear(); }
    Q_INVOKABLE QVariantList calls() const { return calls_; }
    // Calls of one name, oldest first.
    Q_INVOKABLE QVariantList callsOf(const QString& name) const;
    Q_INVOKABLE int count(const QString& name) const { return callsOf(name).size(); }

private:
    QVariantList calls_;
};

// Records a call in `log` where a test gave one.
inline void logCall(CallRecorder* log, const QString& name, const QVariantList& args = {})
{
    if (log)
        log->record(name, args);
}
