// The result grid's model over a query: rows are taken from the query as the view scrolls down to
// them, a cell's text is read from the query's pages only when the view paints it, and edits go to
// the query's change log, one row at a time, as the grid's edits do.
#pragma once

#include "data/Query.h"

#include <QAbstractTableModel>

// Whether the result has edits, pending or being made: its values are then read through its change log.
bool TemEdicoes(lumivera::data::ChangeLog &ALog);

// A value as the grid shows it, pending edits included.
QString TextoExibido(lumivera::data::Query &AQuery, qint64 ARow, int AColumn);

class TModeloResultado : public QAbstractTableModel {
    Q_OBJECT
public:
    TModeloResultado(lumivera::data::Query &AQuery, QObject *AParent = nullptr);
    ~TModeloResultado() override;

    // The query was opened, closed or run again: the view starts over from the first rows.
    void Recarregar();
    // The change log was applied or cancelled: every visible value is read again.
    void Atualizar();
    // The grid's current row became ARow (-1 for none: the first row): the query's current row
    // follows it, which the data module's apply edits and posts, and a row left behind has its edit
    // posted into the change log.
    void LinhaAtual(int ARow);

    // Rows handed to the view per step as it scrolls; the query fetches its pages by itself.
    static constexpr int LinhasPorPasso = 1000;

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &AParent) const override;
    void fetchMore(const QModelIndex &AParent) override;
    // Editable only where an apply could write the edit: at levels 1 and 2, in a column that comes
    // from a table column, of a result whose columns come from one table that holds its primary key.
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    // The text typed in a cell, in the server's own form (as the cell's editor shows it): an empty
    // text is NULL, except in a text column, where it is the empty string.
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;

Q_SIGNALS:
    // A value changed, the row being edited went into the change log, or the result was reloaded.
    void AlteracaoDados();

private:
    bool Editar(qint64 ARow, int AColumn, const QString &ATexto);
    lumivera::data::Query &FQuery;
    // Taken at Recarregar, so that the view's picture stays consistent until the next one.
    qint64 FTotal = 0;
    int FColunas = 0;
    int FLinhas = 0;
    std::vector<bool> FEditaveis; // per column, taken at Recarregar
};
