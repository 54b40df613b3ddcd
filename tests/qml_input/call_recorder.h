#pragma once

#include <QObject>
#include <QVariantList>

// The calls the stand-ins received, in order, for the Quick tests to read.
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
