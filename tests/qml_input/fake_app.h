#pragma once

#include <QObject>

class CallRecorder;

// Stand-in for _app: the one call the send area makes.
class FakeApp : public QObject {
    Q_OBJECT
public:
    explicit FakeApp(CallRecorder* recorder, QObject* parent = nullptr)
        : QObject(parent), recorder_(recorder) {}

    Q_INVOKABLE void openClientWeb(QString url);

private:
    CallRecorder* recorder_;
};
