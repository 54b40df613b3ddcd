/*
 * Walks a Qt Quick window's accessibility tree depth first and turns it into role and name pairs,
 * which `names` and `unnamed` each rebuild on every call. An item argument is resolved to the
 * window it sits in, so both methods always read the whole window. Invisible nodes are left out,
 * but their children are still visited. `unnamed` keeps only the roles in the announced set whose
 * name is blank.
 */
#include "accessible_tree.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <vector>

namespace {

struct Node {
    QAccessible::Role role;
    QString name;
};

// Built once, on first use. A role outside this set is never reported by `unnamed`, even when it
// has no name.
bool isAnnounced(QAccessible::Role role)
{
    static const QSet<QAccessible::Role> announced = {
        QAccessible::Button,   QAccessible::MenuItem, QAccessible::ListItem, QAccessible::PageTab,
        QAccessible::Link,     QAccessible::RadioButton, QAccessible::ComboBox, QAccessible::CheckBox,
        QAccessible::Dialog,   QAccessible::Graphic,
    };
    return announced.contains(role);
}

// An invisible node adds nothing itself, but its subtree is still walked, so a visible child under
// a hidden parent is still listed. Nodes deeper than 64 levels are dropped with their subtrees.
void collect(QAccessibleInterface* node, int depth, std::vector<Node>& out)
{
    // A broken tree must not hang the test.
    if (!node || !node->isValid() || depth > 64)
        return;
    if (!node->state().invisible)
        out.push_back({node->role(), node->text(QAccessible::Name)});
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), depth + 1, out);
}

// Accepts a window or an item. An item that is not in a window, or any other object, gives an
// empty list rather than an error.
std::vector<Node> shownNodes(QObject* windowOrItem)
{
    QQuickWindow* window = qobject_cast<QQuickWindow*>(windowOrItem);
    if (!window) {
        auto* item = qobject_cast<QQuickItem*>(windowOrItem);
        window = item ? item->window() : nullptr;
    }
    std::vector<Node> out;
    if (window)
        collect(QAccessible::queryAccessibleInterface(window), 0, out);
    return out;
}

} // namespace

QStringList AccessibleTree::names(QObject* windowOrItem) const
{
    QStringList out;
    for (const Node& node : shownNodes(windowOrItem))
        out.append(node.name);
    return out;
}

QStringList AccessibleTree::unnamed(QObject* windowOrItem) const
{
    QStringList out;
    for (const Node& node : shownNodes(windowOrItem)) {
        // The name is trimmed first, so a name of only spaces counts as missing. The entry carries
        // the role's enum number and no name, because there is none to show.
        if (isAnnounced(node.role) && node.name.trimmed().isEmpty())
            out.append(QStringLiteral("role %1").arg(int(node.role)));
    }
    return out;
}
