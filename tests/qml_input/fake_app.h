#pragma once

#include <QObject>

class CallRecorder;

// Stand-in for _app: what the send area asks of it.
class FakeApp : public QObject {
    Q_OBJECT
public:
    explicit FakeApp(CallRecorder* recorder, QObject* parent = nullptr)
        : QObject(parent), recorder_(recorder) {}

    Q_INVOKABLE void openClientWeb(QString url);
    Q_INVOKABLE QString platformWebUrl(QString pathAndFragment) const
    {
        return QStringLiteral("https://velmo.localhost") + pathAndFragment;
    }

private:
    CallRecorder* recorder_;
};
