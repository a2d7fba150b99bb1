// Exceptions stop at the edge of the handler that raised them: they never unwind through Qt's frames.
#pragma once

#include <concepts>
#include <exception>
#include <utility>

// Shows the exception's message with TMessageDialog::Error.
void MostrarExcecao(const std::exception &E);

// The handler AAcao for a signal or a timer: an exception it raises is shown and goes no further.
template <class TAcao> auto TratarExcecoes(TAcao AAcao) {
    return [AAcao = std::move(AAcao)](
        auto &&...AArgs) requires std::invocable<const TAcao &, decltype(AArgs)...> {
        try {
            AAcao(std::forward<decltype(AArgs)>(AArgs)...);
        } catch (const std::exception &E) {
            MostrarExcecao(E);
        }
    };
}
