// The audit record that ends an executor run or an apply of grid edits: the command text (kind "C")
// or the journal of the changed rows (kind "G").
//
// A NULL value is written as the empty string "", the text the data layer gives a NULL everywhere
// else (the grid, the export); the journal's values are strings only, so NULL and '' read alike.
#pragma once

#include "data/Query.h"
#include "executor/JsonCompacto.h"

// The kind "G" journal when EdicaoGrade is set, else UltimoComando as kind "C"; a failure of the
// latter reaches the caller.
void GravarLogExecucao(lumivera::data::Query &AQuery);
// Sends the journal of the query's modified rows (nothing without pending changes); shows its own
// failure with TMessageDialog.Error and raises nothing. Leaves the query after its last row.
void GravarLogAlteracoes(lumivera::data::Query &AQuery);
// The name of the table the result's columns come from; empty for a result without one.
QString ObterNomeTabela(const lumivera::data::Query &AQuery);
// The primary-key fields of the current row with their current values.
TJsonObjeto MontarChaveJSON(lumivera::data::Query &AQuery);
// The changed fields of the current row (blobs left out): current values for ANovo, else old ones.
TJsonObjeto MontarValoresJSON(lumivera::data::Query &AQuery, bool ANovo);
