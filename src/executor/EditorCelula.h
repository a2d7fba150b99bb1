// The result grid's cell editor: a multi-line text editor without a length limit that writes back
// only what the technician typed, opens read-only (saying why) on a value it cannot take whole, and
// shows NULL apart from an empty text.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

// Enter writes the value, as the grid's line editor did; Shift+Enter or Ctrl+Enter starts a new
// line; Esc leaves the cell as it was. Closing the editor without a change, however it closes, writes
// nothing, so a NULL stays NULL.
class TEditorCelula : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const override;
    void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override;
    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override;
    void updateEditorGeometry(QWidget *AEditor, const QStyleOptionViewItem &AOption,
                              const QModelIndex &AIndex) const override;

    // The editor still open hands what was typed to the model and closes, as Enter would.
    void ConfirmarEdicao();

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override;
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    mutable QPointer<QWidget> FEditor;
};
