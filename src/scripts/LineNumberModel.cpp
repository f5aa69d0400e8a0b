/*
 * Serves line numbers from a count alone: setCount() adds or removes rows at the end, and data()
 * derives each number from its row.
 */
#include "scripts/LineNumberModel.h"

LineNumberModel::LineNumberModel(QObject* parent) : QAbstractListModel(parent)
{
}

void LineNumberModel::setCount(int count)
{
    count = qMax(0, count);
    if (count == m_count)
        return;
    if (count > m_count) {
        // Both ends are inclusive: growing from 3 to 5 inserts rows 3 and 4.
        beginInsertRows(QModelIndex(), m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else {
        // Shrinking from 5 to 3 removes rows 3 and 4.
        beginRemoveRows(QModelIndex(), count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    emit countChanged();
}

int LineNumberModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : m_count;
}

QVariant LineNumberModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return QVariant();
    if (role == NUMBER_ROLE || role == Qt::DisplayRole)
        return index.row() + 1;
    return QVariant();
}

QHash<int, QByteArray> LineNumberModel::roleNames() const
{
    return {{NUMBER_ROLE, "number"}};
}
