#pragma once

// How a row of the command table runs: the row declares the state it needs, its arguments and the writer of its
// answer, and this shared code looks them up and decodes them, in that order, runs the body and writes its result
// into the reply; a body's parameters take what the arguments decode to.

#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "shell_api/api.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
    // Runs a media tool (or a whole folder of them) and may take seconds to minutes: such calls are bounded per page.
    bool long_call = false;
};

constexpr Command long_call(Command command)
{
    command.long_call = true;
    return command;
}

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

// What a body's result holds when it succeeds: `T` of its Result<T>.
template <typename F> struct BodyTraits;
template <typename R, typename... Ps> struct BodyTraits<R (*)(Ps...)> {
    using Value = typename R::value_type;
};
template <auto Body> using BodyValue = typename BodyTraits<decltype(Body)>::Value;

// The writer a row names for its body's value; a body that answers nothing (null) names none. Written as the
// function type of the value, so an overloaded writer of the model is picked by its name alone.
template <typename T> struct WriterOf {
    using Type = void (*)(json::Writer&, const T&);
};
template <> struct WriterOf<void> {
    using Type = std::nullptr_t;
};
template <auto Body> using Writer = typename WriterOf<BodyValue<Body>>::Type;

// Writers for answers that are not one record.
template <typename T, void (*Write)(json::Writer&, const T&)>
void write_list(json::Writer& w, const std::vector<T>& items)
{
    w.begin_array();
    for (const T& item : items)
        Write(w, item);
    w.end_array();
}

inline void write_text(json::Writer& w, const std::string& text)
{
    w.string(text);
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

// A body that takes a writer first writes its answer there itself: a long list, written while it is read.
enum class Answer { Returned, Written };

// The reply to a body's result: its failure as the error's JSON; else null, the value as the row's writer writes
// it, or what the body wrote.
template <auto Write, Answer A, typename T> Reply answer(const Result<T>& result, json::Writer& w)
{
    if (!result)
        return { Reply::Kind::Rejected, result.error().to_json() };
    if constexpr (!std::is_void_v<T>)
        Write(w, *result);
    else if constexpr (A == Answer::Returned)
        return { Reply::Kind::Resolved, "null" };
    return { Reply::Kind::Resolved, w.take() };
}

// Looks up the state and decodes the arguments in the row's order, stopping at the first failure, then runs the body
// with, before the arguments, whatever of these it takes: the writer of its answer, the shell (to start work of its
// own or to tell the page), the state.
template <StateUse S, auto Body, auto Write, typename... As>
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
        json::Writer w;
        const auto body = [&](auto&... leading) { return Body(leading..., std::move(*std::get<Is>(slots))...); };
        if constexpr (S == StateUse::None)
            return answer<Write, Answer::Returned>(body(), w);
        else if constexpr (std::is_invocable_v<decltype(Body), json::Writer&, const AppState&,
                               ArgValue<As::kind, As::presence>...>)
            return answer<Write, Answer::Written>(body(w, std::as_const(*state)), w);
        else if constexpr (std::is_invocable_v<decltype(Body), shell::Shell&, const AppState&,
                               ArgValue<As::kind, As::presence>...>)
            return answer<Write, Answer::Returned>(body(shell, std::as_const(*state)), w);
        else
            return answer<Write, Answer::Returned>(body(std::as_const(*state)), w);
    }
    (std::index_sequence_for<As...> {});
}

// A row: the command's name, whether and when it needs the state, its body, the writer of its answer (none for a
// body that answers null or writes its answer itself) and its arguments in decoding order.
template <StateUse S, auto Body, Writer<Body> Write = nullptr, ArgKind... Ks, Presence... Ps>
constexpr Command row(std::string_view name, Arg<Ks, Ps>... args)
{
    static_assert(sizeof...(args) <= kMaxArguments);
    // GCC does not treat a function's address as a constant under the sanitizers; the other builds compile the same
    // rows and keep the check.
#if !defined(__SANITIZE_ADDRESS__)
    static_assert(std::is_void_v<BodyValue<Body>> || Write != nullptr, "a body with a value needs a writer");
#endif
    return { name, S, { ArgSpec { args.key, Ks, Ps }... }, sizeof...(args), run<S, Body, Write, Arg<Ks, Ps>...>,
        false };
}

} // namespace reelmint::commands::rows
