#pragma once

#include <QObject>

class CallRecorder;

// Stand-in for _view_reporter: the right-menu report the dialogs send.
class FakeViewReporter : public QObject {
    Q_OBJECT
public:
    explicit FakeViewReporter(CallRecorder* recorder, QObject* parent = nullptr)
        : QObject(parent), recorder_(recorder) {}

    Q_INVOKABLE void reportChatRoomRightMenuClick(const QString& gid, const QString& name, int type,
                                                  const QString& uid);

private:
    // Neither parented nor deleted here; it must outlive this object.
    CallRecorder* recorder_;
};
