#include "accessible_tree.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

namespace {

bool isAnnounced(QAccessible::Role role)
{
    static const QSet<QAccessible::Role> controls = {
        QAccessible::Button,   QAccessible::MenuItem, QAccessible::ListItem, QAccessible::PageTab,
        QAccessible::Link,     QAccessible::RadioButton, QAccessible::ComboBox, QAccessible::CheckBox,
        QAccessible::Dialog,   QAccessible::Graphic,
    };
    return controls.contains(role);
}

void collect(QAccessibleInterface* node, int depth, QVariantList& out)
{
    // A broken tree must not hang the test.
    if (!node || !node->isValid() || depth > 64)
        return;
    const QAccessible::Role role = node->role();
    const bool hidden = node->state().invisible;
    if (!hidden) {
        out.append(QVariantMap{{"role", int(role)},
                               {"name", node->text(QAccessible::Name)},
                               {"announced", isAnnounced(role)}});
    }
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), depth + 1, out);
}

QQuickWindow* windowOf(QObject* windowOrItem)
{
    if (auto* window = qobject_cast<QQuickWindow*>(windowOrItem))
        return window;
    auto* item = qobject_cast<QQuickItem*>(windowOrItem);
    return item ? item->window() : nullptr;
}

} // namespace

QVariantList AccessibleTree::nodes(QObject* windowOrItem) const
{
    QVariantList out;
    if (QQuickWindow* window = windowOf(windowOrItem))
        collect(QAccessible::queryAccessibleInterface(window), 0, out);
    return out;
}

QVariantList AccessibleTree::unnamed(QObject* windowOrItem) const
{
    QVariantList out;
    for (const QVariant& node : nodes(windowOrItem)) {
        const QVariantMap map = node.toMap();
        if (map.value("announced").toBool() && map.value("name").toString().trimmed().isEmpty())
            out.append(map);
    }
    return out;
}
