/*
 * Exercises the child end of the one-way channel: a FakeParent listens on a local socket and
 * writes frames, while a VChannelProxy in this process connects to it and hands each decoded
 * message down its chain of filters. RecordingFilter writes every callback it gets into a shared
 * journal, so tests can check which filters ran and in what order. Each test gets a fresh server
 * name from init, and cleanup empties the filter chain before it destroys the filters and the
 * proxy. Tests that check logging read only what the log file gained since init recorded its size.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

#include "velmoclient/reconnect_channel_filter.h"
#include "velmoclient/vchannel_frame.h"
#include "velmoclient/vchannel_proxy.h"
#include "velmoclient/vmessage.h"
#include "velmoclient/vmessage_filter.h"
#include "vllog2/vllog2.h"

namespace {

// The parent's end, written by hand so tests can send any bytes at all.
class FakeParent : public QObject {
public:
    // Counts every accepted socket and keeps the newest as latest, so send writes to the child's
    // current connection even after a reconnect. Bytes read from a socket are only counted, which
    // lets cleanup check that the child wrote nothing.
    explicit FakeParent(const QString& name)
        : name_(name)
    {
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                latest = socket;
                connect(socket, &QLocalSocket::readyRead, this,
                        [this, socket] { bytesFromChild += socket->readAll().size(); });
            }
        });
    }

    // removeServer first clears a socket name left behind by an earlier server, which would
    // otherwise make listen fail.
    bool listen()
    {
        QLocalServer::removeServer(name_);
        return server_.listen(name_);
    }
    // Closing the server refuses new connections but leaves the accepted socket open; tests drop
    // that one separately.
    void stop() { server_.close(); }

    // Waits for the child's connection number `count` (1-based).
    bool waitForConnection(int count, int timeoutMs = 5000)
    {
        // The count grows over the server's whole life, so count 2 means the child came back once
        // after a drop.
        return QTest::qWaitFor([&] { return connections >= count; }, timeoutMs);
    }

    // QVERIFY inside this void helper records the failure and returns from send only, so the
    // calling test goes on. flush pushes the bytes out without waiting for the event loop.
    void send(const QByteArray& bytes)
    {
        QVERIFY(latest);
        latest->write(bytes);
        latest->flush();
    }

    QString name_;
    QLocalServer server_;
    // QPointer turns null when the socket object is destroyed, so send's QVERIFY catches a
    // vanished connection instead of writing through a dangling pointer.
    QPointer<QLocalSocket> latest;
    int connections = 0;
    qint64 bytesFromChild = 0;
};

// Writes down every event in the order it arrives.
class RecordingFilter : public VMessageFilter {
public:
    // handles is what onMessageReceived returns: true stops the chain at this filter, false passes
    // the message on. A non-empty label prefixes each journal entry, so label "a" turns a type
    // 6000 message into "a:msg:6000".
    explicit RecordingFilter(QStringList* journal, const QString& label = QString(), bool handles = true)
        : journal_(journal), label_(label), handles_(handles) {}

    void onFilterRemoved() override { note(QStringLiteral("removed")); }
    void onChannelConnected() override { note(QStringLiteral("connected")); }
    void onChannelClosed() override { note(QStringLiteral("closed")); }
    void onChannelError(int error) override
    {
        // Times come from clock, so it must be started first; connectChild starts it right after
        // creating the recorder.
        errorTimes.append(clock.elapsed());
        note(QStringLiteral("error:%1").arg(error));
    }
    bool onMessageReceived(const VMessage& message) override
    {
        messages.append(message);
        note(QStringLiteral("msg:%1").arg(message.type()));
        // onMessage runs before the return value is given back, which lets a test change the
        // channel or other filters from inside delivery.
        if (onMessage)
            onMessage(message);
        return handles_;
    }

    QList<VMessage> messages;
    QList<qint64> errorTimes;
    QElapsedTimer clock;
    std::function<void(const VMessage&)> onMessage;

private:
    void note(const QString& event) { journal_->append(label_.isEmpty() ? event : label_ + ":" + event); }
    QStringList* journal_;
    QString label_;
    bool handles_;
};

// Builds only the 12-byte header: 4 magic bytes, then type and length as big-endian 32-bit
// numbers. For type 6000 and length 2 the numbers are 00 00 17 70 and 00 00 00 02. Taking any
// magic and any length lets tests write headers the encoder would never make.
QByteArray header(const QByteArray& magic, quint32 type, quint32 length)
{
    QByteArray bytes = magic;
    uchar number[4];
    qToBigEndian(type, number);
    bytes.append(reinterpret_cast<const char*>(number), 4);
    qToBigEndian(length, number);
    bytes.append(reinterpret_cast<const char*>(number), 4);
    return bytes;
}

QByteArray rawFrame(quint32 type, const QByteArray& payload)
{
    // The length field is taken from the payload itself, so rawFrame makes well-formed frames
    // whose content can still be bad.
    return header("VMSG", type, quint32(payload.size())) + payload;
}

QString uniqueName()
{
    // Twelve hex digits of a fresh UUID keep server names apart between tests and between runs
    // going on at once.
    return QStringLiteral("vchannel-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace

class TestVChannel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fourTypesDecodeIntoClassValues();
    void decoderCopesWithByteByByteInput();
    void numericRoomIdIsAWholeNumber_data();
    void numericRoomIdIsAWholeNumber();
    void framesSplitAcrossWritesArrive();
    void badInputIsRejectedAndChannelRecovers_data();
    void badInputIsRejectedAndChannelRecovers();
    void filtersRunInOrderUntilOneHandles_data();
    void filtersRunInOrderUntilOneHandles();
    void removeAllFilterInsideCallbackStopsDelivery();
    void deletedFilterIsNeverCalled();
    void reconnectsWithBackOffWhenServerReturns();
    void localCloseReportsClosedAndDoesNotReconnect();

private:
    QString logSinceMark();
    void connectChild(bool withReconnect = true);

    QTemporaryDir logDir_;
    qint64 logMark_ = 0;
    QStringList journal_;
    std::unique_ptr<FakeParent> parent_;
    std::unique_ptr<VChannelProxy> channel_;
    std::unique_ptr<ReconnectChannelFilter> reconnect_;
    std::unique_ptr<RecordingFilter> recorder_;
};

void TestVChannel::initTestCase()
{
    QVERIFY(logDir_.isValid());
    // Logging goes to a temporary folder, so log checks read only this run's file.
    QVERIFY(vl::InitVLLog("tst_vchannel", QFile::encodeName(logDir_.path()).constData(), true,
                          vl::LogNeverOverdure));
}

void TestVChannel::init()
{
    journal_.clear();
    parent_.reset(new FakeParent(uniqueName()));
    QVERIFY(parent_->listen());
    vl::FlushVLLog();
    // Flushing before taking the size puts everything logged so far behind the mark, so
    // logSinceMark returns only what the current test adds.
    logMark_ = QFileInfo(vl::CurrentInfoLogFile()).size();
}

void TestVChannel::cleanup()
{
    // Whatever happened, the child end never writes to its parent.
    if (parent_)
        QCOMPARE(parent_->bytesFromChild, qint64(0));
    // The chain is emptied while its filters still exist; then the filters are destroyed, then the
    // proxy, and the server last.
    if (channel_)
        channel_->removeAllFilter();
    recorder_.reset();
    reconnect_.reset();
    channel_.reset();
    parent_.reset();
}

QString TestVChannel::logSinceMark()
{
    vl::FlushVLLog();
    QFile file(vl::CurrentInfoLogFile());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Seeking to the mark skips the lines written by earlier tests.
    file.seek(logMark_);
    return QString::fromUtf8(file.readAll());
}

void TestVChannel::connectChild(bool withReconnect)
{
    // The reconnect filter is added first, so it sees each event before the recorder does.
    channel_.reset(new VChannelProxy(1));
    if (withReconnect) {
        reconnect_.reset(new ReconnectChannelFilter);
        channel_->addFilter(reconnect_.get());
    }
    recorder_.reset(new RecordingFilter(&journal_));
    recorder_->clock.start();
    channel_->addFilter(recorder_.get());
    channel_->connectChannel(parent_->name_);
    QVERIFY(parent_->waitForConnection(1));
    // Both waits are needed: the server can accept the socket before the proxy reports itself
    // connected.
    QTRY_VERIFY(channel_->isConnected());
}

void TestVChannel::fourTypesDecodeIntoClassValues()
{
    connectChild();
    const QVariantMap token{{"token", "tk-1"}, {"uid", "u42"}, {"expire", 1900000000LL}};
    // All four frames go out in one write; the decoder must split them and keep their order.
    parent_->send(VChannelFrame::encode(LoginMessage::make(token))
                  + VChannelFrame::encode(UserInfoMessage::make("room-7", true))
                  + VChannelFrame::encode(VMessage(VMessage::AppQuit, QJsonObject()))
                  + VChannelFrame::encode(ChatRoomOpenMessage::make("@TGS#group")));
    QTRY_COMPARE(recorder_->messages.size(), 4);

    const QList<VMessage>& got = recorder_->messages;
    // Type numbers checked here: login 20, user info 22, quit 500, chat room open 6000.
    QCOMPARE(got[0].type(), quint32(20));
    const QVariantMap login = LoginMessage(got[0]).loginToken();
    QCOMPARE(login.value("token").toString(), QString("tk-1"));
    QCOMPARE(login.value("uid").toString(), QString("u42"));
    // expire must come back as the same 64-bit whole number that went in.
    QCOMPARE(login.value("expire").toLongLong(), 1900000000LL);

    QCOMPARE(got[1].type(), quint32(22));
    QCOMPARE(UserInfoMessage(got[1]).roomId(), QString("room-7"));
    QCOMPARE(UserInfoMessage(got[1]).hasPhone(), true);

    QCOMPARE(got[2].type(), quint32(500));

    QCOMPARE(got[3].type(), quint32(6000));
    QCOMPARE(ChatRoomOpenMessage(got[3]).groupId(), QString("@TGS#group"));
}

void TestVChannel::decoderCopesWithByteByByteInput()
{
    const QByteArray bytes = VChannelFrame::encode(ChatRoomOpenMessage::make("g1"))
                             + VChannelFrame::encode(UserInfoMessage::make("r", false));
    VChannelFrameDecoder decoder;
    QList<VMessage> out;
    // After each byte, next is called until it stops yielding messages, and the only result
    // allowed then is NeedMore, so an incomplete frame is never taken for an error.
    for (char byte : bytes) {
        decoder.append(QByteArray(1, byte));
        VMessage message;
        QString error;
        VChannelFrameDecoder::Result result;
        while ((result = decoder.next(&message, &error)) == VChannelFrameDecoder::Message)
            out.append(message);
        QCOMPARE(result, VChannelFrameDecoder::NeedMore);
    }
    QCOMPARE(out.size(), 2);
    QCOMPARE(ChatRoomOpenMessage(out[0]).groupId(), QString("g1"));
    QCOMPARE(UserInfoMessage(out[1]).roomId(), QString("r"));
    // Once both frames are taken, no leftover bytes may be held.
    QVERIFY(!decoder.hasPartial());
}

// The parent may send the room id as a number; one that is no whole 64-bit
// number names no room (1e300 once came out as -9223372036854775808).
void TestVChannel::numericRoomIdIsAWholeNumber_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("roomId");
    // A qint64 spans about ±9.22e18, so 1e300 and -1e19 lie outside it and 12.5 is not whole; each
    // of those must give an empty room id, while 8801.0 gives "8801".
    QTest::newRow("room number") << 8801.0 << QString("8801");
    QTest::newRow("beyond 64 bits") << 1e300 << QString();
    QTest::newRow("below 64 bits") << -1e19 << QString();
    QTest::newRow("fraction") << 12.5 << QString();
}

void TestVChannel::numericRoomIdIsAWholeNumber()
{
    QFETCH(double, number);
    QFETCH(QString, roomId);
    // The message is built directly with a number in roomId, so no channel is involved and
    // UserInfoMessage alone does the conversion.
    const VMessage message(VMessage::UserInfo, QJsonObject{{"roomId", number}, {"hasPhone", true}});
    QCOMPARE(UserInfoMessage(message).roomId(), roomId);
}

void TestVChannel::framesSplitAcrossWritesArrive()
{
    connectChild();
    const QByteArray bytes = VChannelFrame::encode(ChatRoomOpenMessage::make("split-1"))
                             + VChannelFrame::encode(ChatRoomOpenMessage::make("split-2"));
    // Cut inside the magic, inside the header and inside the payload.
    int from = 0;
    // With a 12-byte header, cut 2 falls in the magic, 7 in the type field (bytes 4 to 7) and 17
    // five bytes into the first payload. The 20 ms pause lets each piece arrive as its own read.
    for (int to : {2, 7, 17, 30, int(bytes.size())}) {
        parent_->send(bytes.mid(from, to - from));
        from = to;
        QTest::qWait(20);
    }
    QTRY_COMPARE(recorder_->messages.size(), 2);
    QCOMPARE(ChatRoomOpenMessage(recorder_->messages[0]).groupId(), QString("split-1"));
    QCOMPARE(ChatRoomOpenMessage(recorder_->messages[1]).groupId(), QString("split-2"));
    // No piece may be taken for a bad frame.
    QVERIFY(!journal_.join(',').contains("error"));
}

void TestVChannel::badInputIsRejectedAndChannelRecovers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("peerClosesAfter");
    QTest::addColumn<int>("expectedError"); // 0: connection survives
    QTest::addColumn<QString>("expectedLog");

    // Each row sends one bad input; expectedError 0 means the connection stays up, otherwise the
    // row names the error reported and a text the log must contain.
    QTest::newRow("garbage bytes") << QByteArray("hello parent\n\x01\x02", 15) << false
                                   << int(ChannelBadFrame) << "wrong magic";
    QTest::newRow("wrong magic") << header("VMSX", 6000, 2) + "{}" << false << int(ChannelBadFrame)
                                 << "wrong magic";
    QTest::newRow("oversized length") << header("VMSG", 6000, VChannelFrame::kMaxPayload + 1) << false
                                      << int(ChannelBadFrame) << "out of range";
    // Both limits are checked from the header alone: a length of 0 or of kMaxPayload + 1 is
    // refused before any payload arrives.
    QTest::newRow("zero length") << header("VMSG", 6000, 0) << false << int(ChannelBadFrame)
                                 << "out of range";
    // The header promises 40 payload bytes but only 10 follow before the parent hangs up, so the
    // loss is reported as the peer closing, with the partial frame logged.
    QTest::newRow("truncated frame then close") << header("VMSG", 6000, 40) + "{\"groupId\"" << true
                                                << int(ChannelPeerClosed) << "partial frame";
    QTest::newRow("payload not JSON") << rawFrame(6000, "not json at all") << false
                                      << int(ChannelBadFrame) << "not JSON";
    // Only clean JSON: readers that skip the mark or keep another of the
    // repeated values would read other values than this one.
    QTest::newRow("payload repeating a key") << rawFrame(6000, "{\"groupId\":\"a\",\"groupId\":\"b\"}") << false
                                             << int(ChannelBadFrame) << "repeats a key";
    QTest::newRow("payload led by a byte order mark") << rawFrame(6000, "\xEF\xBB\xBF{\"groupId\":\"a\"}") << false
                                                      << int(ChannelBadFrame) << "byte order mark";
    QTest::newRow("text after the payload") << rawFrame(6000, "{\"groupId\":\"a\"} {}") << false
                                            << int(ChannelBadFrame) << "not JSON";
    QTest::newRow("JSON array payload") << rawFrame(6000, "[1,2,3]") << false << int(ChannelBadFrame)
                                        << "not a JSON object";
    // Type 777 is well formed but no filter takes it; it still reaches the recorder, and the
    // connection survives.
    QTest::newRow("unknown type") << rawFrame(777, "{\"x\":1}") << false << 0
                                  << "unhandled channel message type 777";
}

void TestVChannel::badInputIsRejectedAndChannelRecovers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, peerClosesAfter);
    QFETCH(int, expectedError);
    QFETCH(QString, expectedLog);

    connectChild();
    // The recorder passes everything on, so unknown types reach the end of the chain.
    recorder_.reset(new RecordingFilter(&journal_, QString(), false));
    channel_->removeAllFilter();
    channel_->addFilter(reconnect_.get());
    channel_->addFilter(recorder_.get());

    parent_->send(bytes);
    if (peerClosesAfter)
        parent_->latest->disconnectFromServer();

    // On an error the proxy must reconnect, which the server sees as connection 2, and nothing
    // from the bad bytes may reach the recorder.
    if (expectedError) {
        QTRY_VERIFY(journal_.contains(QStringLiteral("error:%1").arg(expectedError)));
        QVERIFY(parent_->waitForConnection(2));
        QTRY_VERIFY(channel_->isConnected());
        QVERIFY(recorder_->messages.isEmpty());
    } else {
        QTRY_COMPARE(recorder_->messages.size(), 1);
    }
    const QString log = logSinceMark();
    QVERIFY2(log.contains(expectedLog), qPrintable(log));

    // In every row a good frame sent afterwards must arrive, on the new connection when one was
    // made.
    parent_->send(VChannelFrame::encode(ChatRoomOpenMessage::make("after")));
    QTRY_VERIFY(!recorder_->messages.isEmpty()
                && recorder_->messages.last().type() == VMessage::ChatRoomOpen);
    QCOMPARE(ChatRoomOpenMessage(recorder_->messages.last()).groupId(), QString("after"));
}

void TestVChannel::filtersRunInOrderUntilOneHandles_data()
{
    // c gets handler == 2, which no row uses, so c never handles; with -1 the message passes all
    // three.
    QTest::addColumn<int>("handler"); // index of the filter that returns true, -1 none
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first handles") << 0 << QStringList{"a:msg:6000"};
    QTest::newRow("middle handles") << 1 << QStringList{"a:msg:6000", "b:msg:6000"};
    QTest::newRow("none handles") << -1 << QStringList{"a:msg:6000", "b:msg:6000", "c:msg:6000"};
}

void TestVChannel::filtersRunInOrderUntilOneHandles()
{
    QFETCH(int, handler);
    QFETCH(QStringList, expected);

    QStringList calls;
    RecordingFilter a(&calls, "a", handler == 0);
    RecordingFilter b(&calls, "b", handler == 1);
    RecordingFilter c(&calls, "c", handler == 2);
    channel_.reset(new VChannelProxy(1));
    channel_->addFilter(&a);
    channel_->addFilter(&b);
    channel_->addFilter(&c);
    channel_->connectChannel(parent_->name_);
    QVERIFY(parent_->waitForConnection(1));
    // connected reaches every filter, in the order they were added.
    QTRY_COMPARE(calls, (QStringList{"a:connected", "b:connected", "c:connected"}));
    calls.clear();

    parent_->send(VChannelFrame::encode(ChatRoomOpenMessage::make("g")));
    QTRY_VERIFY(!calls.isEmpty());
    // A short wait lets any late delivery to later filters show up before the list is compared.
    QTest::qWait(50);
    QCOMPARE(calls, expected);
    channel_->removeAllFilter();
}

void TestVChannel::removeAllFilterInsideCallbackStopsDelivery()
{
    QStringList calls;
    RecordingFilter first(&calls, "first", false);
    RecordingFilter second(&calls, "second", false);
    channel_.reset(new VChannelProxy(1));
    channel_->addFilter(&first);
    channel_->addFilter(&second);
    // Emptying the chain from inside first's callback: second must not get this message, and each
    // filter is told once that it was removed.
    first.onMessage = [this](const VMessage&) { channel_->removeAllFilter(); };
    channel_->connectChannel(parent_->name_);
    QVERIFY(parent_->waitForConnection(1));
    QTRY_VERIFY(channel_->isConnected());
    calls.clear();

    // Two frames in one read: the second must not reach anybody either.
    parent_->send(VChannelFrame::encode(ChatRoomOpenMessage::make("one"))
                  + VChannelFrame::encode(ChatRoomOpenMessage::make("two")));
    QTRY_VERIFY(calls.contains("first:msg:6000"));
    QTest::qWait(50);
    // second shows only removed, so neither frame reached it, and first never saw frame two.
    QCOMPARE(calls, (QStringList{"first:msg:6000", "first:removed", "second:removed"}));
}

void TestVChannel::deletedFilterIsNeverCalled()
{
    QStringList calls;
    // doomed sits between killer and last, and killer destroys it while the message is being
    // delivered. doomedRaw is taken first, since the unique_ptr is null after reset.
    auto doomed = std::make_unique<RecordingFilter>(&calls, "doomed", false);
    RecordingFilter last(&calls, "last", true);
    channel_.reset(new VChannelProxy(1));
    RecordingFilter* doomedRaw = doomed.get();
    RecordingFilter killer(&calls, "killer", false);
    killer.onMessage = [&doomed](const VMessage&) { doomed.reset(); };
    channel_->addFilter(&killer);
    channel_->addFilter(doomedRaw);
    channel_->addFilter(&last);
    channel_->connectChannel(parent_->name_);
    QVERIFY(parent_->waitForConnection(1));
    QTRY_VERIFY(channel_->isConnected());
    calls.clear();

    parent_->send(VChannelFrame::encode(ChatRoomOpenMessage::make("x")));
    QTRY_VERIFY(calls.contains("last:msg:6000"));
    // doomed is skipped and delivery goes on to last, which handles the message.
    QCOMPARE(calls, (QStringList{"killer:msg:6000", "last:msg:6000"}));
    channel_->removeAllFilter();
}

void TestVChannel::reconnectsWithBackOffWhenServerReturns()
{
    connectChild();
    // The first planned delay is 100 ms.
    QCOMPARE(reconnect_->nextDelayMs(), 100);

    parent_->stop();
    // Closing the server and aborting its socket drops the link, and later attempts fail because
    // nothing listens on the name.
    parent_->latest->abort();
    QTRY_VERIFY(journal_.contains("error:2"));
    // Let several attempts fail: 100, 200, 400 and 800 ms.
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->errorTimes.size() >= 5, 10000);
    QVERIFY(journal_.contains(QStringLiteral("error:%1").arg(ChannelServerNotFound)));
    const QList<qint64>& t = recorder_->errorTimes;
    // Gap i should be 100 << (i - 1): 100, 200, 400 and 800 ms. The check allows 10 % early, so
    // gap 4 must be at least 720 ms.
    for (int i = 1; i < 5; ++i) {
        const qint64 gap = t[i] - t[i - 1];
        const qint64 planned = 100LL << (i - 1);
        // Coarse timers may fire up to 5 % early.
        QVERIFY2(gap >= planned * 9 / 10, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    // After four doublings from 100 the next delay is at least 1600 ms.
    QVERIFY(reconnect_->nextDelayMs() >= 1600);

    // Listening again lets a pending attempt succeed; the 8000 ms wait covers the longer delays by
    // now. A successful connect puts the delay back to 100.
    QVERIFY(parent_->listen());
    QVERIFY(parent_->waitForConnection(2, 8000));
    QTRY_VERIFY(channel_->isConnected());
    QCOMPARE(reconnect_->nextDelayMs(), 100);
    parent_->send(VChannelFrame::encode(ChatRoomOpenMessage::make("back")));
    QTRY_COMPARE(recorder_->messages.size(), 1);
}

void TestVChannel::localCloseReportsClosedAndDoesNotReconnect()
{
    connectChild();
    journal_.clear();
    // close reports closed at once, before any wait, and no error.
    channel_->close();
    QCOMPARE(journal_, QStringList{"closed"});
    QVERIFY(!channel_->isConnected());
    // 400 ms is longer than the 100 ms first delay, so a reconnect attempt would show as a second
    // connection.
    QTest::qWait(400);
    QCOMPARE(parent_->connections, 1);
    QCOMPARE(journal_, QStringList{"closed"});
}

QTEST_GUILESS_MAIN(TestVChannel)
#include "tst_vchannel.moc"
