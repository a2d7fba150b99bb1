// Applying and cancelling the edits of the executor's result: the routines behind F6 and F9.
#pragma once

#include "data/Query.h"

#include <QPlainTextEdit>
#include <QTabWidget>

// Asks "Deseja Gravar as Alterações Feitas?"; on yes posts the row being edited, writes every pending
// row to the database, shows the page "TabMensagem" of APageControl with "Alterações Aplicadas!" and
// the number of rows written in AMemMensagem, and sends the journal of kind "G". A row whose write
// fails does not count: AMemMensagem gets a line with its key and the server's error, and it stays
// pending. Any error on the way is shown with TMessageDialog.Error; the steps after it do not run.
void GravarAlteracoes(lumivera::data::Query &AQryResultado, QTabWidget &APageControl,
                      QPlainTextEdit &AMemMensagem);

// With pending edits, asks "Deseja Cancelar as Alterações Feitas?"; on yes drops them all, so that
// the rows show their values as read again. Without pending edits, does nothing.
void VoltarResultado(lumivera::data::Query &AQryResultado);
