/*
 * Turns a filter text into directives. The text is split on commas, each piece is trimmed, and
 * each is read as "target=level", a bare level for every target, or a bare target given Debug. A
 * later piece replaces an earlier one with the same target, so each target appears at most once.
 * Any malformed piece makes the whole parse fail.
 */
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

// Whether the text names a level; `level` gets it, none standing for "off".
bool parse_level(std::string_view text, std::optional<Level>& level)
{
    struct Name {
        std::string_view text;
        std::optional<Level> level;
    };
    // Debug is our most verbose level, so trace lets the same lines through.
    static const Name kNames[] = { { "off", std::nullopt }, { "error", Level::Error }, { "warn", Level::Warn },
        { "info", Level::Info }, { "debug", Level::Debug }, { "trace", Level::Debug } };
    // Comparison ignores case, so "TRACE" gives Debug and "Off" gives no level.
    for (const Name& name : kNames) {
        if (equals_ignoring_case(text, name.text)) {
            level = name.level;
            return true;
        }
    }
    return false;
}

bool is_target(std::string_view text)
{
    // An empty target is rejected, so "=warn" fails rather than meaning every target.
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
        // With no comma left, npos makes substr take the rest of the text.
        const std::size_t comma = text.find(',');
        const std::string_view piece = trim(text.substr(0, comma));
        // Empty pieces are skipped, as from ",,", a trailing comma, or blanks.
        if (!piece.empty()) {
            Directive directive;
            if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
                const std::string_view target = trim(piece.substr(0, eq));
                std::optional<Level> level;
                if (!is_target(target) || !parse_level(trim(piece.substr(eq + 1)), level))
                    return std::nullopt;
                directive = { std::string(target), level };
            } else if (std::optional<Level> level; parse_level(piece, level)) {
                directive = { {}, level };
            } else if (is_target(piece)) {
                directive = { std::string(piece), Level::Debug };
            } else {
                return std::nullopt;
            }
            // Erasing before the push keeps only the last rule per target: "info,warn" gives just
            // {"", Warn}.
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
