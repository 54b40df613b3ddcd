#pragma once

#include <QObject>
#include <QStringList>

// What a screen reader is given for a window: its accessibility tree, read
// through the same interfaces an assistive technology uses. Each call takes
// a window, or an item standing for its window.
class AccessibleTree : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The names of every shown node, depth first.
    Q_INVOKABLE QStringList names(QObject* windowOrItem) const;
    // The nodes a reader announces on their own (buttons, menu items, rows,
    // tabs, links, radio buttons, combo boxes, dialogs, pictures) that carry
    // no name, as "role N" with the QAccessible::Role number.
    Q_INVOKABLE QStringList unnamed(QObject* windowOrItem) const;
};
