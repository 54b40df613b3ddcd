#pragma once

#include <QObject>
#include <QVariantList>

// What a screen reader is given for a window: its accessibility tree, read
// through the same interfaces an assistive technology uses.
class AccessibleTree : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Every shown node of the window (or of the item's window), depth first: {role, name, announced}.
    // `role` is the QAccessible::Role number.
    Q_INVOKABLE QVariantList nodes(QObject* windowOrItem) const;
    // The nodes a reader announces on their own (buttons, menu items, rows,
    // tabs, links, radio buttons, combo boxes, dialogs, pictures) that carry
    // no name.
    Q_INVOKABLE QVariantList unnamed(QObject* windowOrItem) const;
};
