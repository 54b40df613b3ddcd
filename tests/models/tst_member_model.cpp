// The member model as a paged member list fills it: pages merged into the
// rows, reloads, and the index by user id, checked against a plain list.
#include "models/member_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Builds a member row for the tests. An empty nick falls back to the uid, so a name changes only
// when a page passes one, and the avatar is built from the uid.
MemberItem item(const QString& uid, int role, const QString& nick = QString())
{
    MemberItem m;
    m.uid = uid;
    m.adminIdentity = role;
    m.nickName = nick.isEmpty() ? uid : nick;
    m.avatar = QStringLiteral("https://img/%1.png").arg(uid);
    return m;
}

// The rules the model keeps, by walking a plain list.
class ReferenceList {
public:
    // Starts a new reload generation. Merges after this point stamp the members they touch with
    // it, and endOfList drops every row not stamped since.
    void beginReload()
    {
        ++reload_;
    }

    // Applies one member the way the model must. A known uid whose role is unchanged is replaced
    // in place. A role change removes the row, then drops the member if the new role is outside 1
    // to 3, or if it is 3 while a role-3 row already exists. Role 3 goes to row 0, role 2 after
    // the last role-3 or role-2 row, and role 1 at the end. With rows o:3, a:1, b:1, a new role-2
    // x lands at 1 + 0 = row 1.
    void merge(const MemberItem& m)
    {
        const int row = find(m.uid);
        if (row >= 0 && rows_.at(row).adminIdentity == m.adminIdentity) {
            rows_[row] = m;
            seen_[m.uid] = reload_;
            return;
        }
        if (row >= 0)
            rows_.removeAt(row);
        if (m.adminIdentity < 1 || m.adminIdentity > 3)
            return;
        if (m.adminIdentity == 3 && count(3) > 0)
            return;
        seen_[m.uid] = reload_;
        const int place = m.adminIdentity == 3 ? 0 : m.adminIdentity == 2 ? count(3) + count(2) : rows_.size();
        rows_.insert(place, m);
    }

    // Walks from the bottom so that a removal does not shift rows still to be checked. A row whose
    // stamp differs from the current generation was not met since beginReload.
    void endOfList()
    {
        for (int row = rows_.size() - 1; row >= 0; --row) {
            if (seen_.value(rows_.at(row).uid) != reload_)
                rows_.removeAt(row);
        }
    }

    QStringList shown() const
    {
        QStringList out;
        for (const MemberItem& m : rows_)
            out << QStringLiteral("%1:%2:%3").arg(m.uid).arg(m.adminIdentity).arg(m.nickName);
        return out;
    }

private:
    int find(const QString& uid) const
    {
        for (int row = 0; row < rows_.size(); ++row) {
            if (rows_.at(row).uid == uid)
                return row;
        }
        return -1;
    }

    int count(int role) const
    {
        int n = 0;
        for (const MemberItem& m : rows_)
            n += m.adminIdentity == role;
        return n;
    }

    QList<MemberItem> rows_;
    QHash<QString, int> seen_;
    int reload_ = 0;
};

// Reads the same uid:role:nick text through the model's roles, so the model and the plain list
// compare as string lists.
QStringList shown(const MemberModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        out << QStringLiteral("%1:%2:%3")
                   .arg(at.data(MemberModel::UidRole).toString())
                   .arg(at.data(MemberModel::AdminIdentityRole).toInt())
                   .arg(at.data(MemberModel::NickNameRole).toString());
    }
    return out;
}

} // namespace

class TestMemberModel : public QObject {
    Q_OBJECT

private slots:
    // Thousands of seeded pages and reloads over a few hundred members who
    // join, leave, change roles and names: the rows equal the plain list's,
    // and every member is found at its row.
    void pagesAgreeWithAPlainList()
    {
        // A fixed seed makes any failing step reproducible.
        QRandomGenerator random(20261214);
        MemberModel model;
        ReferenceList reference;
        for (int step = 0; step < 3000; ++step) {
            // One step in 40 starts a reload and one in 40 ends the list; every other step merges
            // a page of 1 to 11 members.
            const int what = random.bounded(40);
            if (what == 0) {
                model.beginReload();
                reference.beginReload();
            } else if (what == 1) {
                model.endOfList();
                reference.endOfList();
            } else {
                QList<MemberItem> page;
                const int size = random.bounded(1, 12);
                for (int i = 0; i < size; ++i) {
                    // One member in 10 gets a role from 0 to 3, which covers the out-of-range 0
                    // and the single role 3. The rest are role 1 four times in five, else role 2.
                    // Drawing from 300 uids and 3 nicks makes repeats, renames and role changes
                    // common.
                    const int role = random.bounded(10) == 0 ? random.bounded(4) : random.bounded(10) < 8 ? 1 : 2;
                    page << item(QStringLiteral("u%1").arg(random.bounded(300)), role,
                                 QStringLiteral("n%1").arg(random.bounded(3)));
                }
                model.mergePage(page);
                for (const MemberItem& m : page)
                    reference.merge(m);
            }
            QCOMPARE(shown(model), reference.shown());
        }
        // Guards against a run whose list stayed nearly empty and so proved little.
        QVERIFY(model.rowCount() > 50);
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.rowOf(model.members.at(row).uid), row);
        // Every uid that could have appeared must either be found at its real row or be absent
        // from the plain list too.
        for (int n = 0; n < 300; ++n) {
            const QString uid = QStringLiteral("u%1").arg(n);
            const int row = model.rowOf(uid);
            QVERIFY(row == -1 || model.members.at(row).uid == uid);
            // The \b stops u2: from matching the tail of u12: in the space-joined text.
            if (row == -1)
                QVERIFY(!reference.shown().join(' ').contains(QRegularExpression("\\b" + uid + ":")));
        }
    }

    // Rows only come and go one by one: a view keeps its place. The
    // tester checks each change against what the model announced.
    void aReloadChangesOnlyWhatChanged()
    {
        MemberModel model;
        // The tester checks each signal the model sends against its rows and reports failures
        // through QtTest.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.beginReload();
        model.mergePage({item("a", 1), item("b", 1), item("c", 1)});
        model.endOfList();
        // The spies start after the first load, so only the second reload is counted.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.beginReload();
        // Against rows a, b, c: a comes again, c gets a new nick, d is new, o is role 3 and goes
        // to the top, and x as role 2 goes right after o.
        model.mergePage({item("a", 1), item("c", 1, "Cee"), item("d", 1), item("o", 3), item("x", 2)});
        // x then comes back as role 1, so its row is removed and inserted again at the bottom;
        // that is the removal counted below.
        model.mergePage({item("x", 1)});
        // An administrator who becomes a member moves below the members met before.
        QCOMPARE(shown(model), QStringList({"o:3:o", "a:1:a", "b:1:b", "c:1:Cee", "d:1:d", "x:1:x"}));
        QCOMPARE(removed.count(), 1);
        // b was not met in this reload and goes now.
        model.endOfList();
        QCOMPARE(shown(model), QStringList({"o:3:o", "a:1:a", "c:1:Cee", "d:1:d", "x:1:x"}));
        QCOMPARE(removed.count(), 2);
        // rowsRemoved carries parent, first and last; b sat alone at row 2.
        QCOMPARE(removed.last().at(1).toInt(), 2);
        QCOMPARE(removed.last().at(2).toInt(), 2);
        // d, o and x twice make four inserts, and no reset is sent.
        QCOMPARE(inserted.count(), 4);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(reset.count(), 0);
        // After the reload b is gone, and d sits at row 3 behind o, a and c.
        QCOMPARE(model.rowOf("b"), -1);
        QCOMPARE(model.rowOf("d"), 3);
        QCOMPARE(model.rowOf("x"), 4);
    }
};

QTEST_MAIN(TestMemberModel)
#include "tst_member_model.moc"
