#include "core/log_filter.hpp"

#include <algorithm>
#include <cctype>

namespace reelmint::log {
namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0)
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0)
        s.remove_suffix(1);
    return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Outer optional: whether the text is a level at all; inner: the level, or none for "off".
std::optional<std::optional<Level>> parse_level(std::string_view text)
{
    if (equals_ignoring_case(text, "off"))
        return std::optional<Level> {};
    if (equals_ignoring_case(text, "error"))
        return std::optional<Level>(Level::Error);
    if (equals_ignoring_case(text, "warn"))
        return std::optional<Level>(Level::Warn);
    if (equals_ignoring_case(text, "info"))
        return std::optional<Level>(Level::Info);
    // Debug is our most verbose level, so trace lets the same lines through.
    if (equals_ignoring_case(text, "debug") || equals_ignoring_case(text, "trace"))
        return std::optional<Level>(Level::Debug);
    return std::nullopt;
}

bool is_target(std::string_view text)
{
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' || c == '-' || c == '.';
    });
}

} // namespace

std::optional<std::vector<Directive>> parse_filter(std::string_view text)
{
    std::vector<Directive> directives;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = trim(text.substr(0, comma));
        if (!piece.empty()) {
            Directive directive;
            if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
                const std::string_view target = trim(piece.substr(0, eq));
                const auto level = parse_level(trim(piece.substr(eq + 1)));
                if (!is_target(target) || !level)
                    return std::nullopt;
                directive = { std::string(target), *level };
            } else if (const auto level = parse_level(piece)) {
                directive = { {}, *level };
            } else if (is_target(piece)) {
                directive = { std::string(piece), Level::Debug };
            } else {
                return std::nullopt;
            }
            std::erase_if(directives, [&](const Directive& d) { return d.target == directive.target; });
            directives.push_back(std::move(directive));
        }
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return directives;
}

} // namespace reelmint::log
