// The page's command wrappers (web/src/lib/api.ts) against the command table the back end exports: every wrapper
// names a command of the table and sends only its keys, every required one among them.

#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace reelmint::testing {
namespace {

// Reads the whole page source named by REELMINT_PAGE_API into one string; a file that cannot be
// opened gives empty text, which the test below turns into a failure naming the path.
std::string read_page_api()
{
    std::ifstream in(REELMINT_PAGE_API);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Strips spaces, tabs, CR and LF from both ends: "  id \n" gives "id", and an all-blank part gives
// the empty string, which the caller skips.
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The keys of an object literal such as `id, trim` or `id: video.id`; a part that is not a plain key (a spread, a
// computed key) is kept as it stands, so that it matches no key of the table.
std::set<std::string> object_keys(const std::string& literal)
{
    // A bare or quoted identifier; group 1 is the name without quotes, so "skipPreview" and
    // 'skipPreview' both give skipPreview.
    static const std::regex kKey(R"(^["']?([A-Za-z_$][\w$]*)["']?$)");
    std::set<std::string> keys;
    std::stringstream parts(literal);
    for (std::string part; std::getline(parts, part, ',');) {
        // Only the text before the first colon counts as the key: `id: video.id` gives `id`, and
        // `"skipPreview": true` gives `"skipPreview"`, whose quotes the pattern then drops. Empty
        // parts, as from `{}` or a trailing comma, are skipped.
        part = trimmed(part.substr(0, part.find(':')));
        if (part.empty())
            continue;
        std::smatch m;
        // A part that is not an identifier, such as `...args`, goes in verbatim and so later shows
        // as a key the command does not take.
        keys.insert(std::regex_match(part, m, kKey) ? m[1].str() : part);
    }
    return keys;
}

// What differs between the wrappers in `source` and `table`, one line each; empty when they agree.
std::vector<std::string> contract_problems(const std::string& source, std::span<const commands::CommandSpec> table)
{
    // Group 1 is the command name, a string literal; group 2 is the text inside a brace object
    // with no nested braces, and is empty when the call passes no object, which yields no keys.
    static const std::regex kCall(R"re(invokeCommand<[^()]*?>\(\s*"([^"]*)"\s*(?:,\s*\{([^{}]*)\}\s*)?\))re");
    static const std::regex kAnyCall(R"(\binvokeCommand\b)");
    static const std::regex kDefinition(R"(function\s+invokeCommand\b)");
    std::vector<std::string> problems;

    // Counts the non-overlapping matches of a pattern over the whole source.
    const auto count = [&](const std::regex& re) {
        return std::distance(std::sregex_iterator(source.begin(), source.end(), re), std::sregex_iterator());
    };
    // Every mention of invokeCommand other than its definition must be a readable call. For the
    // source `invokeCommand<null>(name, { id })` there is one mention, no definition and no
    // readable call, so 0 differs from 1 - 0 and the form problem is reported.
    const auto calls = count(kCall);
    // A wrapper written in a form the pattern does not read must not pass unchecked.
    if (calls != count(kAnyCall) - count(kDefinition))
        problems.push_back("a call of invokeCommand is not in the form invokeCommand<T>(\"name\", { keys })");
    if (calls == 0)
        problems.push_back("no wrapper found");

    // Each readable call is looked up in the table by its name. An unknown name yields one problem
    // and its keys are not checked.
    for (auto it = std::sregex_iterator(source.begin(), source.end(), kCall); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        const auto row = std::ranges::find(table, name, &commands::CommandSpec::name);
        if (row == table.end()) {
            problems.push_back("no command " + name);
            continue;
        }
        // Two checks follow. Missing required keys are reported in the table's argument order.
        // Extra keys are reported after them, in the set's sorted order; for `get_job` with `{
        // jobId }` this gives "lacks id" and then "sends jobId".
        const std::set<std::string> sent = object_keys((*it)[2].str());
        std::set<std::string> known;
        for (const commands::ArgSpec& arg : row->arguments) {
            known.emplace(arg.key);
            if (arg.presence == commands::Presence::Required && !sent.contains(std::string(arg.key)))
                problems.push_back(name + " lacks " + std::string(arg.key));
        }
        for (const std::string& key : sent)
            if (!known.contains(key))
                problems.push_back(name + " sends " + key);
    }
    return problems;
}

// Compares the real page source with the real table; the expected empty vector makes a failure
// print every problem at once.
TEST(CommandContract, ThePageWrappersMatchTheTable)
{
    const std::string source = read_page_api();
    ASSERT_FALSE(source.empty()) << REELMINT_PAGE_API;
    EXPECT_EQ(contract_problems(source, commands::command_table()), std::vector<std::string> {});
}

// The command contract written out on its own, so that a row renamed, dropped, added, reordered or given other
// arguments in the table shows here. "?" marks an optional argument.
struct ContractRow {
    // Command name exactly as the table spells it.
    std::string_view name;
    // How the row uses the application state, compared as it stands with the table's entry.
    commands::StateUse state;
    // Argument keys in table order, with "?" appended to each optional one.
    std::vector<std::string_view> arguments;
};

// Rows must stay in the table's order, since the test compares names and arguments position by
// position.
std::vector<ContractRow> written_contract()
{
    using enum commands::StateUse;
    return {
        { "add_video", BeforeArguments, { "path" } },
        { "add_videos", BeforeArguments, { "paths" } },
        { "remove_video", BeforeArguments, { "id" } },
        { "list_videos", BeforeArguments, {} },
        { "get_video_metadata", BeforeArguments, { "id" } },
        { "refresh_video_metadata", BeforeArguments, { "id" } },
        { "set_video_trim", BeforeArguments, { "id", "trim?" } },
        { "set_video_skip_preview", BeforeArguments, { "id", "skipPreview" } },
        { "list_presets", BeforeArguments, {} },
        { "get_preset", BeforeArguments, { "id" } },
        { "save_preset", BeforeArguments, { "preset" } },
        { "delete_preset", BeforeArguments, { "id" } },
        { "create_job", BeforeArguments, { "videoId", "preset", "outputPath" } },
        { "resolve_output_path", BeforeArguments, { "path" } },
        { "list_jobs", BeforeArguments, { "table?" } },
        { "get_job", BeforeArguments, { "id" } },
        { "cancel_job", BeforeArguments, { "id" } },
        { "requeue_job", BeforeArguments, { "id" } },
        { "delete_job", BeforeArguments, { "id" } },
        { "approve_preview", BeforeArguments, { "jobId" } },
        { "get_previous_run_start", BeforeArguments, {} },
        { "generate_preview", BeforeArguments, { "videoId", "preset", "startSeconds?" } },
        { "quick_size_estimate", BeforeArguments, { "videoId", "preset" } },
        { "get_settings", BeforeArguments, {} },
        { "update_settings", BeforeArguments, { "settings" } },
        { "detect_hw_accel_cmd", None, {} },
        { "refresh_hw_accel_cmd", None, {} },
        { "open_in_default_app", None, { "path" } },
        { "reveal_in_explorer", None, { "path" } },
        // Stateless for the page: a missing argument is answered before the state is looked at.
        { "delete_output_file", AfterArguments, { "path" } },
        { "extract_audio", BeforeArguments, { "videoId", "params" } },
        { "make_gif", BeforeArguments, { "videoId", "params" } },
        { "change_speed", BeforeArguments, { "videoId", "params" } },
        { "gif_size_estimate", BeforeArguments, { "videoId", "params" } },
        { "scan_library_folder", None, { "folder" } },
    };
}

TEST(CommandContract, TheTableIsTheWrittenContract)
{
    const auto table = commands::command_table();
    const std::vector<ContractRow> contract = written_contract();
    // The count is pinned so that a row added to both the table and this list still has to be
    // noticed here.
    ASSERT_EQ(contract.size(), 35U);
    std::vector<std::string_view> table_names;
    for (const commands::CommandSpec& row : table)
        table_names.push_back(row.name);
    std::vector<std::string_view> contract_names;
    for (const ContractRow& row : contract)
        contract_names.push_back(row.name);
    ASSERT_EQ(table_names, contract_names);
    // command_names must list the same names in the same order as the table rows.
    EXPECT_TRUE(std::ranges::equal(commands::command_names(), contract_names));

    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].state, contract[i].state) << table[i].name;
        std::vector<std::string> arguments;
        for (const commands::ArgSpec& arg : table[i].arguments)
            arguments.push_back(std::string(arg.key) + (arg.presence == commands::Presence::Optional ? "?" : ""));
        EXPECT_EQ(arguments, std::vector<std::string>(contract[i].arguments.begin(), contract[i].arguments.end()))
            << table[i].name;
    }
}

// Feeds contract_problems made-up sources against the real table, so each kind of drift is shown
// to produce its exact message.
TEST(CommandContract, EveryDriftIsFound)
{
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> problems;
    };
    // One exported arrow function that calls invokeCommand. No case defines invokeCommand, so
    // every mention counts as a call that must be readable.
    const auto wrapper = [](const std::string& call) {
        return "export const f = (id: string) => invokeCommand<null>(" + call + ");\n";
    };
    const std::vector<Case> cases {
        { "agreeing", wrapper(R"("set_video_trim", { id, trim })") + wrapper(R"("list_jobs")"), {} },
        { "an optional key left out", wrapper(R"("generate_preview", { videoId, preset })"), {} },
        { "keys written out", wrapper(R"("set_video_skip_preview", { id: x, "skipPreview": true })"), {} },
        { "a misspelt name", wrapper(R"("list_job")"), { "no command list_job" } },
        { "a misspelt key", wrapper(R"("get_job", { jobId })"), { "get_job lacks id", "get_job sends jobId" } },
        { "a required key left out", wrapper(R"("create_job", { videoId, outputPath })"),
            { "create_job lacks preset" } },
        { "a key the command does not take", wrapper(R"("list_jobs", { id })"), { "list_jobs sends id" } },
        { "a spread", wrapper(R"("get_job", { ...args })"), { "get_job lacks id", "get_job sends ...args" } },
        { "a name that is not a literal", wrapper("name, { id }"),
            { "a call of invokeCommand is not in the form invokeCommand<T>(\"name\", { keys })", "no wrapper found" } },
    };
    // The problems must match in content and order, which pins down the lacks-before-sends
    // ordering of contract_problems.
    for (const Case& c : cases)
        EXPECT_EQ(contract_problems(c.source, commands::command_table()), c.problems) << c.name;
}

} // namespace
} // namespace reelmint::testing
