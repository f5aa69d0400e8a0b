/*
 * Searches depth first: the root, the object children with all below them, then the visual
 * children that have another parent. The first match ends the search.
 */
#include "ObjectTree.h"

#include <QObject>
#include <QQuickItem>

QObject* ObjectTree::find(QObject* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QObject* child : root->children()) {
        if (QObject* found = find(child, name))
            return found;
    }
    // Only a QQuickItem has visual children.
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == root)
                continue; // already searched as an object child
            if (QObject* found = find(child, name))
                return found;
        }
    }
    return nullptr;
}
