/*
 * Checks UserInfo through its accessors and its meta-object. A fresh object holds empty strings
 * and zeros, and its type is registered by name. Each property's write emits its notify signal
 * only when the stored value really changes, and member data that arrives twice yields one signal
 * per real change.
 */
#include "chatroom/user_info.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

class TestUserInfo : public QObject {
    Q_OBJECT
private slots:
    void startsEmptyAndRegistersItsType();
    void setterSignalsOnlyRealChanges_data();
    void setterSignalsOnlyRealChanges();
    void memberInformationArrivingTwiceSignalsRoleOnce();
};

void TestUserInfo::startsEmptyAndRegistersItsType()
{
    UserInfo info;
    QCOMPARE(info.uid(), QString());
    QCOMPARE(info.joinTime(), 0);
    QCOMPARE(info.memberRole(), 0);
    QCOMPARE(info.shutupTime(), 0);
    QCOMPARE(info.nickName(), QString());
    QCOMPARE(info.faceUrl(), QString());
    QVERIFY(QMetaType::type("UserInfo") != QMetaType::UnknownType);
}

void TestUserInfo::setterSignalsOnlyRealChanges_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");

    // Each row's first value differs from the defaults checked above, so its first write must
    // signal. "u1" and "U1" differ only in case, so that row counts a change only under a
    // case-sensitive comparison.
    QTest::newRow("uid") << QByteArray("uid") << QVariant("u1") << QVariant("U1");
    QTest::newRow("joinTime") << QByteArray("joinTime") << QVariant(1700000000) << QVariant(1700000001);
    QTest::newRow("memberRole") << QByteArray("memberRole") << QVariant(2) << QVariant(3);
    QTest::newRow("shutupTime forever") << QByteArray("shutupTime") << QVariant(-1) << QVariant(0);
    QTest::newRow("nickName") << QByteArray("nickName") << QVariant("小明") << QVariant("小红");
    QTest::newRow("faceUrl") << QByteArray("faceUrl") << QVariant("https://a/1.png") << QVariant("https://a/2.png");
}

// Goes through the meta-object, the way QML bindings reach the properties.
void TestUserInfo::setterSignalsOnlyRealChanges()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);

    UserInfo info;
    const QMetaObject* meta = info.metaObject();
    // A misspelled property name gives index -1 and an invalid property, which the next check
    // catches before any write.
    const QMetaProperty prop = meta->property(meta->indexOfProperty(property));
    QVERIFY(prop.isValid() && prop.hasNotifySignal());
    QSignalSpy changed(&info, prop.notifySignal());

    QVERIFY(prop.write(&info, first));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(prop.read(&info), first);

    // Writing the same value again still succeeds but must leave the count at 1.
    QVERIFY(prop.write(&info, first));
    QCOMPARE(changed.count(), 1);

    QVERIFY(prop.write(&info, second));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(prop.read(&info), second);
}

void TestUserInfo::memberInformationArrivingTwiceSignalsRoleOnce()
{
    UserInfo info;
    QSignalSpy role(&info, &UserInfo::memberRoleChanged);
    QSignalSpy uid(&info, &UserInfo::uidChanged);
    QSignalSpy mute(&info, &UserInfo::shutupTimeChanged);
    // The second pass repeats the same uid and role, so each of those signals should still fire
    // only once.
    for (int arrival = 0; arrival < 2; ++arrival) {
        info.setUid("u1");
        info.setMemberRole(2);
    }
    // A tip making the user administrator again changes nothing.
    info.setMemberRole(2);
    // Clearing a mute that is not there.
    info.setShutupTime(0);
    // shutupTime starts at 0, so setting 0 must emit nothing, while role and uid signal only for
    // their first change from the defaults.
    QCOMPARE(role.count(), 1);
    QCOMPARE(uid.count(), 1);
    QCOMPARE(mute.count(), 0);
}

QTEST_GUILESS_MAIN(TestUserInfo)
#include "tst_user_info.moc"
