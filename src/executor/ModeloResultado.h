// The result grid's model over a query: rows are taken from the query as the view scrolls down to
// them, and a cell's text is read from the query's pages only when the view paints it.
#pragma once

#include "data/Query.h"

#include <QAbstractTableModel>

class TModeloResultado : public QAbstractTableModel {
    Q_OBJECT
public:
    TModeloResultado(lumivera::data::Query &AQuery, QObject *AParent = nullptr);

    // The query was opened, closed or run again: the view starts over from the first rows.
    void Recarregar();

    // Rows handed to the view per step as it scrolls; the query fetches its pages by itself.
    static constexpr int LinhasPorPasso = 1000;

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &AParent) const override;
    void fetchMore(const QModelIndex &AParent) override;

private:
    lumivera::data::Query &FQuery;
    // Taken at Recarregar, so that the view's picture stays consistent until the next one.
    qint64 FTotal = 0;
    int FColunas = 0;
    int FLinhas = 0;
};
