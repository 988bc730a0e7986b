// `ostrel-typescript`: the TypeScript and JavaScript language server that `ostrel` starts.
#include <cstdio>
#include <string>
#include <vector>

#include "base/spawn.hpp"
#include "typescript-server/server.hpp"

int main(int argc, char** argv)
{
    // A closed pipe must fail a write, not end the process.
    base::ignore_sigpipe();
    std::vector<std::string> args(argv + 1, argv + argc);
    auto result = typescript_server::typescript_server_main(args);
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().message().c_str());
        return 1;
    }
    return 0;
}
