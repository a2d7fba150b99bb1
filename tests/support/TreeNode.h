// Finds a node of a tree by the texts on its path from the root.
#pragma once

#include <QStringList>
#include <QTreeWidget>

namespace lumivera::test {

// The node whose path from the root has these texts, or null when there is none.
inline QTreeWidgetItem *treeNode(const QTreeWidget &tree, const QStringList &path) {
    QTreeWidgetItem *found = nullptr;
    for (const QString &name : path) {
        const int count = found ? found->childCount() : tree.topLevelItemCount();
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem *candidate = found ? found->child(i) : tree.topLevelItem(i);
            if (candidate->text(0) == name)
                next = candidate;
        }
        if (!next)
            return nullptr;
        found = next;
    }
    return found;
}

} // namespace lumivera::test
