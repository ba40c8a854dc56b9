// Test helper: writes videos into the database at argv[1] as fast as it can, from two threads, and after each
// insert that returned success prints the video's id on its own line. It stops by itself after a bounded
// number of writes; the durability test kills it long before that.

#include "db/database.hpp"
#include "db/repository.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_out;

void say(const std::string& line)
{
    std::lock_guard lock(g_out);
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (n <= 0)
            std::_Exit(3);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace reelmint;
    if (argc != 2)
        return 2;
    auto pool = db::open_database(argv[1]);
    if (!pool) {
        say("ERR " + pool.error().message() + "\n");
        return 1;
    }

    auto writer = [&](int n) {
        for (int i = 0; i < 20000; ++i) {
            model::Video v {
                .id = Uuid::random(),
                .source_path = "/burst/" + std::to_string(n) + "/" + std::to_string(i) + ".mp4",
                .filename = std::to_string(i) + ".mp4",
                .added_at = Timestamp::now(),
                .metadata = std::nullopt,
                .trim = std::nullopt,
                .thumbnail_path = std::nullopt,
                .skip_preview = false,
                .source_identity = std::nullopt,
            };
            if (auto r = db::insert_video(*pool, v); !r) {
                say("ERR " + r.error().message() + "\n");
                std::_Exit(1);
            }
            say(v.id.to_string() + "\n");
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < 2; ++n)
        threads.emplace_back(writer, n);
    for (auto& t : threads)
        t.join();
    return 0;
}
