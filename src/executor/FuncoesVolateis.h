// The connected server's volatile functions, read once per connection of a database.
#pragma once

#include "executor/RegrasComando.h"

// Read on the connection of DMConexao at the first call after it connected to a database; every
// name of the query is qualified, so that the technician's search path cannot change what it reads.
const TFuncoesVolateis &FuncoesVolateisDaSessao();
