// Runs a real child process for a test and collects what it printed.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace base::testing {

struct ProcessResult {
    int exit_code { -1 };  // -1 when killed by a signal
    int signal { 0 };
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed { 0 };
};

struct ProcessOptions {
    // Variables to set (a value) or remove (none) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> env;
    std::string input;
    std::filesystem::path cwd;
    std::chrono::seconds timeout { 30 };
};

// Runs `program` with `args`; stops it with SIGKILL after the timeout.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// Runs `body` in a forked child that then ends normally (`std::exit`, so what runs at exit
// runs), and gives what `body` returned once the child has ended.
std::string output_of_child(const std::function<std::string()>& body);

} // namespace base::testing
