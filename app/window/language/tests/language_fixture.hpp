// What the window's language tests read of the scripted server: the documents it has open,
// from its log of what it received.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/language/framing.hpp"

namespace app::window::fixtures {

inline std::set<std::string> opened_on_server(const std::filesystem::path& log)
{
    std::set<std::string> open;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        auto parsed = app::language::Json::parse(line, nullptr, false);
        if (parsed.is_discarded())
            continue;
        std::string method = parsed.value("method", "");
        if (method == "textDocument/didOpen")
            open.insert(parsed["params"]["textDocument"]["uri"].get<std::string>());
        else if (method == "textDocument/didClose")
            open.erase(parsed["params"]["textDocument"]["uri"].get<std::string>());
    }
    return open;
}

} // namespace app::window::fixtures
