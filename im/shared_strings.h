#pragma once

#include <QSet>
#include <QString>

// One copy of texts that repeat from record to record: JSON key names, the
// conversation's id, its members' ids, names and picture addresses. A busy
// room's rows then hold references instead of a copy each.
//
// The table is bounded: once it holds `capacity` texts it starts over, so
// input that never repeats (a room of strangers, a library inventing keys)
// costs at most that much, and sharing resumes with what comes next. Texts
// longer than kMaxLength are never kept: a stranger's megabyte-long name
// must not outlive the rows that show it.
class SharedStrings
{
public:
    static constexpr int kMaxLength = 256;

    explicit SharedStrings(int capacity) : capacity_(capacity) {}

    // The table's copy of text, taken into the table when new.
    QString shared(const QString& text);

    int size() const { return table_.size(); }

private:
    int capacity_;
    QSet<QString> table_;
};
