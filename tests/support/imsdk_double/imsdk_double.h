#pragma once

// A stand-in for the IM client library in tests: implements every TIM*
// function of <imsdk/imsdk.h>, records each call, answers with return codes
// the test sets, and lets the test fire completions and listeners by hand.
// Everything runs synchronously on the calling thread.

#include <imsdk/imsdk.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace imsdk_double {

struct Call {
    QString function;          // e.g. "TIMGroupJoin"
    QStringList args;          // text arguments as given, numbers in decimal, in call order
    TIMCompletionCallback completion = nullptr;
    const void* userData = nullptr;
};

// The calls made since the last clear, oldest first.
QList<Call> calls();
// The calls of one function, oldest first.
QList<Call> callsOf(const QString& function);
// The latest call of `function`; a call with an empty name when there is none.
Call lastCall(const QString& function);
void clearCalls();

// Synchronous return code of `function` from now on (0 unless set).
void setReturnCode(const QString& function, int code);
// Value of TIMGetLoginStatus.
void setLoginStatus(int status);
// Clears the call log, the return codes and the login status. Listeners stay:
// the wrapper registers them once per process.
void reset();

// Invokes the completion of a recorded call. A null QByteArray is passed as a
// null pointer, like a library that has no text to give. Returns false when
// the call had no completion.
bool complete(const Call& call, int code, const QByteArray& desc = QByteArray(), const QByteArray& json = QByteArray());

// Fire the registered listeners; false when none is registered.
bool fireNewMessages(const QByteArray& jsonMessageArray);
bool fireRevoke(const QByteArray& jsonLocatorArray);
bool fireGroupTips(const QByteArray& jsonTipArray);
bool fireNetworkStatus(int status, int code, const QByteArray& desc);
bool fireKickedOffline();

} // namespace imsdk_double
