// A registry on 127.0.0.1 for the end-to-end runs of the Extensions page: our TLS test server
// answering the Open VSX requests for one fixture extension, "acme.greeter" 1.0.0 (search
// pages, its release record, README, manifest, checksum and a VSIX made here by our ZIP
// writer, also left as FOLDER/acme.greeter-1.0.0.vsix), its icon, and the README's picture,
// animation, poster and video (FOLDER/demo.webm when the caller made one). Usage: test_registry FOLDER READY_FILE
// [SECONDS]. It writes the server's address
// and its authority's certificate file into READY_FILE, then serves until SIGTERM or until
// SECONDS (120 unless given) pass.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "app/packages/tests/vsix_fixture.hpp"
#include "base/sha256.hpp"
#include "base/testing/gif.hpp"
#include "base/testing/tls_server.hpp"

namespace {

volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }

const char* manifest_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<PackageManifest Version="2.0.0"><Metadata><Identity Id="greeter" Version="1.0.0" Publisher="acme"/>
<DisplayName>Greeter</DisplayName></Metadata></PackageManifest>)";

const char* package_json = R"({"publisher":"acme","name":"greeter","displayName":"Greeter","version":"1.0.0",
"description":"Writes a greeting file","main":"./extension.js","engines":{"vscode":"^1.90.0"},
"activationEvents":["onCommand:greeter.hello"],
"contributes":{"commands":[{"command":"greeter.hello","title":"Say Hello","category":"Greeter"}]}})";

const char* extension_js = R"(const vscode = require('vscode');
const fs = require('fs');
const path = require('path');
exports.activate = (context) => {
  context.subscriptions.push(vscode.commands.registerCommand('greeter.hello', () => {
    fs.writeFileSync(path.join(process.env.HOME, 'greeting.txt'), 'hello from greeter\n');
  }));
};
)";

const char* readme = "# Greeter\n\nSays **hello** in a file.\n\n![Greeter logo](images/logo.svg)\n\n"
                     "![Greeter at work](images/work.gif)\n\n"
                     "<video src=\"media/demo.webm\" poster=\"images/poster.svg\"></video>\n\nThat is all.\n";
const char* logo_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="60">
<rect width="160" height="60" rx="8" fill="#2f7de1"/><circle cx="30" cy="30" r="18" fill="#ffd23f"/></svg>)";
const char* poster_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180">
<rect width="320" height="180" fill="#35224a"/><polygon points="140,60 140,120 190,90" fill="#ffffff"/></svg>)";
const char* icon_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">
<rect width="24" height="24" rx="4" fill="#e0602f"/><text x="6" y="18" font-size="16" fill="#fff">G</text></svg>)";

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER READY_FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 120;
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    base::testing::TlsServer server { argv[1] };
    const std::string base = server.base_url();
    const std::string files = "/api/acme/greeter/1.0.0/file/";
    const std::string vsix = app::packages::tests::make_vsix({
        { "extension.vsixmanifest", manifest_xml },
        { "extension/package.json", package_json },
        { "extension/extension.js", extension_js },
        { "extension/README.md", readme },
    });
    const std::string entry = fmt::format(
        R"({{"namespace":"acme","name":"greeter","displayName":"Greeter","description":"Writes a greeting file",
"version":"1.0.0","downloadCount":1500,"averageRating":4.5,"files":{{"download":"{0}{1}acme.greeter-1.0.0.vsix",
"sha256":"{0}{1}acme.greeter-1.0.0.sha256","readme":"{0}{1}README.md","manifest":"{0}{1}package.json",
"icon":"{0}{1}icon.svg"}}}})",
        base, files);

    server.route_any_query("/api/-/search", base::testing::Route::with_body(fmt::format(R"({{"extensions":[{}],"totalSize":1}})", entry)));
    server.route("/api/acme/greeter/latest", base::testing::Route::with_body(entry));
    server.route_any_query("/api/-/query", base::testing::Route::with_body(fmt::format(R"({{"extensions":[{}],"totalSize":1}})", entry)));
    server.route(files + "acme.greeter-1.0.0.vsix", base::testing::Route::with_body(vsix));
    server.route(files + "acme.greeter-1.0.0.sha256", base::testing::Route::with_body(base::sha256_hex(vsix) + "  acme.greeter-1.0.0.vsix\n"));
    server.route(files + "README.md", base::testing::Route::with_body(readme));
    server.route(files + "images/logo.svg", base::testing::Route::with_body(logo_svg));
    server.route(files + "package.json", base::testing::Route::with_body(package_json));
    server.route(files + "images/poster.svg", base::testing::Route::with_body(poster_svg));
    server.route(files + "icon.svg", base::testing::Route::with_body(icon_svg));
    // An animation of two colours no other picture here has: green, then blue, 400 ms each.
    server.route(files + "images/work.gif",
        base::testing::Route::with_body(base::testing::animated_gif(120, 48, { { 1, 40 }, { 2, 40 } })));
    // The README's video: FOLDER/demo.webm when the run made one.
    if (std::ifstream clip(std::string(argv[1]) + "/demo.webm", std::ios::binary); clip)
        server.route(files + "media/demo.webm",
                     base::testing::Route::with_body(std::string(std::istreambuf_iterator<char>(clip), {})));

    // The same package as a file, for installs from a VSIX file.
    std::ofstream(std::string(argv[1]) + "/acme.greeter-1.0.0.vsix", std::ios::binary) << vsix;
    {
        std::ofstream ready(std::string(argv[2]) + ".part");
        ready << base << "\n" << server.ca_file().string() << "\n";
    }
    std::rename((std::string(argv[2]) + ".part").c_str(), argv[2]);

    for (int waited = 0; !stop && waited < seconds * 10; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& path : server.requests())
        std::fprintf(stderr, "served %s\n", path.c_str());
    return 0;
}
