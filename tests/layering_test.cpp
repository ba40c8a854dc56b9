// The layers of docs/architecture.md against the sources: each folder under src/ is listed there, and a file
// includes only its own folder and the ones listed above it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace reelmint::testing {
namespace {

namespace fs = std::filesystem;

// REELMINT_SOURCE_DIR names the source tree, and both docs/ and src/ are looked up under it.
const fs::path kSource = REELMINT_SOURCE_DIR;

std::string read_text(const fs::path& file)
{
    // A file that cannot be opened reads as empty text. A missing notes file then gives no layers,
    // so the first test stops at its check for at least two layers.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folders the notes' layer table names (rows that begin "| `src/<folder>/`"), in its order.
std::vector<std::string> documented_layers(const std::string& notes)
{
    // A match must start a line with "| ", then a backticked src/<lowercase folder>/, then " |".
    // Rows such as "| `web/` |" and mentions in prose are skipped. Document order becomes each
    // layer's rank.
    static const std::regex kRow(R"(^\| `src/([a-z_]+)/` \|)", std::regex::multiline);
    std::vector<std::string> layers;
    for (auto it = std::sregex_iterator(notes.begin(), notes.end(), kRow); it != std::sregex_iterator(); ++it)
        layers.push_back((*it)[1].str());
    return layers;
}

// One quoted include: the file (relative to src/), its folder and the folder it names.
struct Include {
    std::string file;
    std::string from;
    std::string to;
};

std::vector<Include> includes_of(const std::string& file, const std::string& text)
{
    // This captures only the first path segment of a quoted include that contains a slash.
    // Angle-bracket includes and slash-free quoted includes never match. Spaces may appear before
    // and after the #, so "  #  include \"app/setup.hpp\"" yields "app".
    static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"/]+)/)re", std::regex::multiline);
    std::vector<Include> found;
    // The folder is the text before the first slash, so "db/a.cpp" gives "db". A file directly in
    // src/ has no slash and gives its whole name, which is never listed.
    const std::string from = file.substr(0, file.find('/'));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kInclude); it != std::sregex_iterator(); ++it)
        found.push_back({ file, from, (*it)[1].str() });
    return found;
}

// What breaks the layering, one line each; empty when the sources keep to it.
std::vector<std::string> layering_problems(
    const std::vector<std::string>& layers, const std::vector<std::string>& folders, const std::vector<Include>& all)
{
    std::vector<std::string> problems;
    // A lower index means a lower layer, and an equal rank (the file's own folder) passes. With
    // core, db, app, a db file including app/ ranks 2 against 1 and is reported. Including core/
    // ranks 0 and is not.
    const auto rank = [&](const std::string& folder) { return std::ranges::find(layers, folder) - layers.begin(); };
    const auto listed = [&](const std::string& folder) { return std::ranges::find(layers, folder) != layers.end(); };
    for (const std::string& folder : folders)
        if (!listed(folder))
            problems.push_back("src/" + folder + "/ is not in the layer table");
    for (const Include& include : all) {
        // An unlisted folder was already reported once as a folder, so its includes add no further
        // lines. In the "a folder the table lacks" case, that one line is the only problem.
        if (!listed(include.from))
            continue;
        if (!listed(include.to))
            problems.push_back(include.file + " includes " + include.to + "/, which is no layer");
        else if (rank(include.to) > rank(include.from))
            problems.push_back(include.file + " includes " + include.to + "/, a layer above " + include.from + "/");
    }
    return problems;
}

TEST(Layering, EveryFolderIncludesOnlyTheLayersBelowIt)
{
    const std::vector<std::string> layers = documented_layers(read_text(kSource / "docs" / "architecture.md"));
    ASSERT_GE(layers.size(), 2U) << "no layer table found";
    std::vector<std::string> folders;
    std::vector<Include> all;
    // Only the immediate subfolders of src/ must appear in the table. Deeper folders are not
    // checked.
    for (const auto& entry : fs::directory_iterator(kSource / "src"))
        if (entry.is_directory())
            folders.push_back(entry.path().filename().string());
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
        const std::string extension = entry.path().extension().string();
        // Besides .cpp and .hpp sources, .in files are scanned too.
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp" && extension != ".in"))
            continue;
        // generic_string uses '/' as the separator, so the folder split in includes_of works the
        // same on every platform.
        const std::string file = entry.path().lexically_relative(kSource / "src").generic_string();
        for (Include& include : includes_of(file, read_text(entry.path())))
            all.push_back(std::move(include));
    }
    // This keeps the test from passing vacuously when the scan finds no quoted includes at all.
    ASSERT_FALSE(all.empty());
    // Comparing with an empty list makes a failure print every problem at once.
    EXPECT_EQ(layering_problems(layers, folders, all), std::vector<std::string> {});
}

TEST(Layering, EveryBreakIsFound)
{
    const std::vector<std::string> layers { "core", "db", "app" };
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::string file;
        std::string text;
        std::vector<std::string> problems;
    };
    const std::vector<Case> cases {
        { "own folder and below", { "core", "db" }, "db/a.cpp", "#include \"db/a.hpp\"\n#include \"core/b.hpp\"\n",
            {} },
        { "system headers do not count", { "db" }, "db/a.cpp", "#include <sqlite3.h>\n#include <fmt/format.h>\n", {} },
        { "a layer above", { "db" }, "db/a.cpp", "  #  include \"app/setup.hpp\"\n",
            { "db/a.cpp includes app/, a layer above db/" } },
        { "a folder the table lacks", { "db", "gui" }, "gui/w.cpp", "#include \"core/x.hpp\"\n",
            { "src/gui/ is not in the layer table" } },
        { "no layer", { "db" }, "db/a.cpp", "#include \"gui/w.hpp\"\n",
            { "db/a.cpp includes gui/, which is no layer" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(layering_problems(layers, c.folders, includes_of(c.file, c.text)), c.problems) << c.name;
}

TEST(Layering, TheNotesListTheLayersInOrder)
{
    const std::string notes = "| folder | holds |\n|---|---|\n| `src/core/` | a |\n| `web/` | b |\n"
                              "| `src/db/` | c |\nsee `src/app/` here\n";
    // Only core and db are expected: the web row lacks src/, and app appears only in prose, not at
    // the start of a row.
    EXPECT_EQ(documented_layers(notes), (std::vector<std::string> { "core", "db" }));
}

} // namespace
} // namespace reelmint::testing
