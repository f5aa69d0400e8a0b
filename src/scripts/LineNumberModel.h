#pragma once

#include <QAbstractListModel>

// The editor's line numbers, 1 to `count`, as a list model that grows and
// shrinks at its end: a view of it keeps its rows and its scroll position
// when a line is added or removed, and never needs the text itself.
class LineNumberModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)

public:
    static constexpr int NUMBER_ROLE = Qt::UserRole + 1;

    explicit LineNumberModel(QObject* parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    int m_count = 0;
};
