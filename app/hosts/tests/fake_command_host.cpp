// A stand-in for `node` in the command host tests. It is started as `node SCRIPT` and runs
// SCRIPT, one step per line:
//   record PATH      append every request line read from now on to PATH
//   await TYPE       read request lines until one whose "type" is TYPE
//   line TEXT        write TEXT and a line feed
//   raw TEXT         write TEXT alone
//   big N            write a log reply line of exactly N bytes, line feed included
//   stderr TEXT      write TEXT and a line feed to standard error
//   exit CODE        end with CODE
//   hang             read and record requests until standard input ends, then sleep until
//                    killed or the test that started it is gone
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

std::optional<std::ofstream> record;

bool read_request(std::string& line)
{
    if (!std::getline(std::cin, line))
        return false;
    if (record) {
        *record << line << '\n';
        record->flush();
    }
    return true;
}

void write_out(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const pid_t parent = getppid();
    std::ifstream script(argv[1]);
    std::string step;
    // The script Node.js is given loads the host's code from a file beside it (importing it,
    // or naming it after the folder of the script); so does ours.
    std::string module;
    while (module.empty() && std::getline(script, step)) {
        constexpr std::string_view named = "${__dirname}/";
        if (step.starts_with("import \"./") && step.ends_with("\";"))
            module = step.substr(8, step.size() - 10);
        else if (auto at = step.find(named); at != std::string::npos)
            module = step.substr(at + named.size(), step.find('`', at) - at - named.size());
    }
    if (!module.empty()) {
        script = std::ifstream(std::filesystem::path(argv[1]).parent_path() / module);
    } else {
        script.clear();
        script.seekg(0);
    }
    while (std::getline(script, step)) {
        auto space = step.find(' ');
        std::string verb = step.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : step.substr(space + 1);
        if (verb == "record") {
            record.emplace(rest, std::ios::app);
        } else if (verb == "await") {
            std::string line;
            std::string wanted = "{\"type\":\"" + rest + "\"";
            while (read_request(line))
                if (line.rfind(wanted, 0) == 0)
                    break;
        } else if (verb == "line") {
            write_out(rest + "\n");
        } else if (verb == "raw") {
            write_out(rest);
        } else if (verb == "big") {
            std::size_t total = std::stoull(rest);
            std::string head = "{\"type\":\"log\",\"extension\":\"a.b\",\"message\":\"";
            std::string tail = "\"}\n";
            std::string line = head + std::string(total - head.size() - tail.size(), 'x') + tail;
            write_out(line);
        } else if (verb == "stderr") {
            std::cerr << rest << std::endl;
        } else if (verb == "exit") {
            return std::stoi(rest);
        } else if (verb == "hang") {
            std::string line;
            while (read_request(line)) {
            }
            // A test that ended before its window killed the host leaves nothing running.
            while (getppid() == parent)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return 0;
        }
    }
    // Like Node.js, stay while standard input is open.
    std::string line;
    while (read_request(line)) {
    }
    return 0;
}
