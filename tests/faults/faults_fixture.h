#pragma once

#include "harness_process.h"
#include "stack_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

inline const QString kGroup = QStringLiteral("10001");
// Every signature expires this soon, so that reconnects late in the run are
// refused and the rooms must log in again by themselves.
inline const int kSignatureSeconds = 20;
// Message states of the rows.
inline const int kStatusSending = 1;
inline const int kStatusSent = 2;
inline const int kStatusFailed = 3;
// The IM library's login status of a logged-in user.
inline const int kLoggedIn = 1;

// What became of a fault's messages, counted over both members' rows.
struct Figures
{
    int sent = 0;       // shown as sent at their sender
    int shown = 0;      // rows of them at the other member
    int failed = 0;     // shown failed at their sender
    int duplicated = 0; // rows beyond the first of one message, at either member
    int lost = 0;       // shown as sent but missing at the other member
    int phantom = 0;    // shown failed (or never) at the sender but present at the other
    int pending = 0;    // still sending at their sender
};

// What the fault tests share: the local stack, whose signatures expire soon,
// and two members' rooms ("viewer" and "moderator") in processes of their
// own, both logged in and carrying messages each way before the first test.
// After each fault the promise is the same: every message a sender's room
// shows as sent is shown exactly once at both; every other one is shown
// failed at its sender; nothing twice; both rooms recover by themselves.
class FaultsFixture : public QObject
{
    Q_OBJECT

protected:
    bool open(HarnessProcess& member, const QString& user);
    static QJsonArray rowsOf(HarnessProcess& member);
    // The state of a row. The local copy of an own message is shown at once
    // with the status of a sent one (the room draws only failures apart),
    // and the IM service's answer reaches the room later: until then the row
    // has no id and the message is still on its way.
    static int stateOf(const QJsonObject& row);
    // Rows whose first line starts with prefix: text -> states, in row order.
    static QMap<QString, QList<int>> rowsWith(const QJsonArray& rows, const QString& prefix);
    static QStringList textsInOrder(const QJsonArray& rows, const QString& prefix);
    // One sender's messages as both rooms show them.
    static void count(const QStringList& texts, const QMap<QString, QList<int>>& atSender,
                      const QMap<QString, QList<int>>& atOther, Figures& f);
    Figures figures(const QString& viewerPrefix, const QStringList& viewerTexts, const QString& moderatorPrefix,
                    const QStringList& moderatorTexts);
    // The figures once no send is left pending and what was sent has arrived
    // (or, at the time-out, as they are then).
    Figures settled(const QString& viewerPrefix, const QStringList& viewerTexts, const QString& moderatorPrefix,
                    const QStringList& moderatorTexts);
    static void log(const char* scenario, const Figures& f);
    // Waits until no send is left pending and what was sent has arrived, then
    // checks the promise and prints the figures.
    void settleAndCheck(const char* scenario, const QString& viewerPrefix, const QStringList& viewerTexts,
                        const QString& moderatorPrefix, const QStringList& moderatorTexts);
    static int loginStatusOf(HarnessProcess& member);
    // Logged in is the login's standing, which a lost connection keeps: the
    // connection itself may still be waiting out its back-off, and a send
    // meanwhile fails at once as it should. Once a send is answered as sent
    // the room is back; what it sent until then is left out of the figures.
    bool takesSendsAgain(HarnessProcess& member, const QString& who);
    // Both rooms carry messages again, each way, without being touched: once
    // both are logged in again by themselves, one probe from each side,
    // counted like every other message. A probe shown as sent and then lost,
    // shown failed, or shown twice fails the check.
    void checkRecovered();

    StackFixture stack;
    HarnessProcess viewer;
    HarnessProcess moderator;
    int round = 0;

private slots:
    void initTestCase();
    void cleanupTestCase();
};
