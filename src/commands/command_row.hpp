#pragma once

// How a row of the command table runs: the row declares the state it needs and its arguments, and this shared code
// looks them up and decodes them, in that order, before the body runs; a body's parameters take what they decode to.

#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "shell/api.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace reelmint::commands::rows {

using shell::Reply;

inline Reply refuse(std::string text)
{
    return { Reply::Kind::RejectedText, std::move(text) };
}

constexpr std::size_t kMaxArguments = 3;

struct Command {
    std::string_view name;
    StateUse state;
    std::array<ArgSpec, kMaxArguments> arguments;
    std::size_t argument_count;
    Reply (*run)(const Command&, shell::Shell&, const shell::Payload&);
};

template <ArgKind K, Presence P> struct Arg {
    static constexpr ArgKind kind = K;
    static constexpr Presence presence = P;
    std::string_view key;
};
template <ArgKind K> constexpr Arg<K, Presence::Required> arg(std::string_view key)
{
    return { key };
}
template <ArgKind K> constexpr Arg<K, Presence::Optional> optional_arg(std::string_view key)
{
    return { key };
}

template <typename A> using Slot = std::optional<ArgValue<A::kind, A::presence>>;

// Decodes one argument into `slot`, or leaves the refusal text in `refusal`.
template <typename A> bool decode(const Arguments& args, std::string_view key, Slot<A>& slot, std::string& refusal)
{
    auto value = args.get<A::kind, A::presence>(key);
    if (!value) {
        refusal = std::move(value.error());
        return false;
    }
    slot.emplace(std::move(*value));
    return true;
}

// Looks up the state and decodes the arguments in the row's order, stopping at the first failure, then runs the body.
// A body that starts work of its own on the shell's executor takes the shell before the state.
template <StateUse S, auto Body, typename... As>
Reply run(const Command& command, shell::Shell& shell, const shell::Payload& payload)
{
    return [&]<std::size_t... Is>(std::index_sequence<Is...>)->Reply
    {
        const Arguments args(command.name, payload);
        std::string refusal;
        std::shared_ptr<AppState> state;
        const auto look_up_state = [&] {
            state = shell.state<AppState>();
            if (!state)
                refusal = shell::state_not_registered_text(command.name);
            return state != nullptr;
        };
        std::tuple<Slot<As>...> slots;
        const bool decoded = (S != StateUse::BeforeArguments || look_up_state())
            && (decode<As>(args, command.arguments[Is].key, std::get<Is>(slots), refusal) && ...)
            && (S != StateUse::AfterArguments || look_up_state());
        if (!decoded)
            return refuse(std::move(refusal));
        if constexpr (S == StateUse::None)
            return Body(std::move(*std::get<Is>(slots))...);
        else if constexpr (std::is_invocable_v<decltype(Body), shell::Shell&, const AppState&,
                               ArgValue<As::kind, As::presence>...>)
            return Body(shell, *state, std::move(*std::get<Is>(slots))...);
        else
            return Body(*state, std::move(*std::get<Is>(slots))...);
    }
    (std::index_sequence_for<As...> {});
}

template <StateUse S, auto Body, ArgKind... Ks, Presence... Ps>
constexpr Command row(std::string_view name, Arg<Ks, Ps>... args)
{
    static_assert(sizeof...(args) <= kMaxArguments);
    return { name, S, { ArgSpec { args.key, Ks, Ps }... }, sizeof...(args), run<S, Body, Arg<Ks, Ps>...> };
}

} // namespace reelmint::commands::rows
