#include "app/terminal/integration.hpp"

#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace app::terminal {

namespace {

constexpr char esc = '\x1b';
constexpr char bel = '\x07';

// Releases the first `n` pending bytes as ordinary output: queued while a command runs and
// the output limit allows.
void emit_integration_data(ShellIntegrationState& state, std::size_t n)
{
    if (state.running && state.captured < captured_output_limit) {
        state.events.push_back({ { "data", base::utf8::lossy(std::string_view(state.pending).substr(0, n)) } });
        state.captured += n;
    }
    state.pending.erase(0, n);
}

void apply_payload(ShellIntegrationState& state, std::string payload)
{
    if (payload.starts_with("start;")) {
        state.running = true;
        nlohmann::json cwd = state.cwd ? nlohmann::json(*state.cwd) : nlohmann::json(nullptr);
        state.events.push_back({ { "line", payload.substr(6) }, { "cwd", cwd } });
        return;
    }
    auto semicolon = payload.find(';');
    if (semicolon == std::string::npos)
        return;
    if (state.running) {
        auto status = parse_exit_status(std::string_view(payload).substr(0, semicolon));
        state.events.push_back({ { "code", status ? nlohmann::json(*status) : nlohmann::json(nullptr) } });
        state.running = false;
    }
    state.cwd = payload.substr(semicolon + 1);
}

} // namespace

std::string integration_marker(std::string_view key)
{
    return std::string(1, esc) + "]633;Ostrel;" + std::string(key) + ";";
}

void scan_integration(ShellIntegrationState& state, std::string_view bytes)
{
    if (state.marker.empty())
        return;
    state.pending.append(bytes);
    const std::string& marker = state.marker;
    for (;;) {
        std::string& pending = state.pending;
        if (pending.empty())
            return;
        auto first_esc = pending.find(esc);
        if (first_esc == std::string::npos)
            first_esc = pending.size();
        if (first_esc > 0) {
            emit_integration_data(state, first_esc);
            continue;
        }
        if (marker.starts_with(pending))
            return; // could still become the marker
        if (!pending.starts_with(marker)) {
            emit_integration_data(state, 1);
            continue;
        }
        auto end = pending.find(bel);
        if (end == std::string::npos) {
            if (pending.size() <= pending_sequence_limit)
                return;
            emit_integration_data(state, 1); // given up: ordinary output
            continue;
        }
        std::string payload = base::utf8::lossy(std::string_view(pending).substr(marker.size(), end - marker.size()));
        pending.erase(0, end + 1);
        apply_payload(state, std::move(payload));
    }
}

HostSync take_integration_events(ShellIntegrationState& state)
{
    HostSync sync { std::move(state.events), state.cwd };
    state.events.clear();
    state.captured = 0;
    return sync;
}

std::optional<std::int32_t> parse_exit_status(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t { 1 } << 31)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

namespace {

std::string with_key(std::string text, std::string_view key)
{
    for (auto at = text.find("@KEY@"); at != std::string::npos; at = text.find("@KEY@", at + key.size()))
        text.replace(at, 5, key);
    return text;
}

// The bash startup file. A PROMPT_COMMAND array keeps every element: the report runs
// first (so it sees the command's status) and the gate reopens last.
constexpr std::string_view bash_script = R"BASH(# Ostrel shell integration for bash.
if [ "${OSTREL_LOGIN:-}" = "1" ]; then
  unset OSTREL_LOGIN
  [ -r /etc/profile ] && . /etc/profile
  if [ -r ~/.bash_profile ]; then . ~/.bash_profile
  elif [ -r ~/.bash_login ]; then . ~/.bash_login
  elif [ -r ~/.profile ]; then . ~/.profile
  fi
else
  [ -r ~/.bashrc ] && . ~/.bashrc
fi

if [ -z "$(trap -p DEBUG)" ]; then
  _ostr_busy=1
  _ostr_before() {
    if [ "$_ostr_busy" != 0 ] || [ "$1" = "_ostr_after" ]; then return 0; fi
    _ostr_busy=1
    printf '\033]633;Ostrel;@KEY@;start;%s\007' "${1//$'\a'/ }"
  }
  _ostr_after() {
    local _ostr_status=$?
    printf '\033]633;Ostrel;@KEY@;%s;%s\007' "$_ostr_status" "${PWD//$'\a'/ }"
    return $_ostr_status
  }
  if [[ "$(declare -p PROMPT_COMMAND 2>/dev/null)" == "declare -a"* ]]; then
    PROMPT_COMMAND=("_ostr_after" "${PROMPT_COMMAND[@]}" "_ostr_busy=0")
  else
    PROMPT_COMMAND="_ostr_after; ${PROMPT_COMMAND:-:}"$'\n'"_ostr_busy=0"
  fi
  trap '_ostr_before "$BASH_COMMAND"' DEBUG
fi
)BASH";

constexpr std::string_view zsh_head = R"ZSH(# Ostrel shell integration for zsh.
_ostr_dir=$ZDOTDIR
if [[ -n ${OSTREL_OLD_ZDOTDIR+x} ]]; then export ZDOTDIR=$OSTREL_OLD_ZDOTDIR; else unset ZDOTDIR; fi
if [[ -r "${ZDOTDIR:-$HOME}/@FILE@" ]]; then source "${ZDOTDIR:-$HOME}/@FILE@"; fi
if [[ -n ${ZDOTDIR+x} ]]; then export OSTREL_OLD_ZDOTDIR=$ZDOTDIR; else unset OSTREL_OLD_ZDOTDIR; fi
)ZSH";

constexpr std::string_view zsh_hooks = R"ZSH(autoload -Uz add-zsh-hook
_ostr_before() { printf '\033]633;Ostrel;@KEY@;start;%s\007' "${1//$'\a'/ }"; }
_ostr_after() {
  local _ostr_status=$?
  printf '\033]633;Ostrel;@KEY@;%s;%s\007' "$_ostr_status" "${PWD//$'\a'/ }"
  return $_ostr_status
}
add-zsh-hook preexec _ostr_before
precmd_functions=(_ostr_after ${precmd_functions[@]})
)ZSH";

constexpr std::string_view zsh_next = "export ZDOTDIR=$_ostr_dir\n";
constexpr std::string_view zsh_done = "unset OSTREL_OLD_ZDOTDIR _ostr_dir\n";

} // namespace

std::string bash_startup_script(std::string_view key) { return with_key(std::string(bash_script), key); }

std::string zsh_startup_script(std::string_view file_name, std::string_view key)
{
    std::string text(zsh_head);
    for (auto at = text.find("@FILE@"); at != std::string::npos; at = text.find("@FILE@", at))
        text.replace(at, 6, file_name);
    if (file_name == ".zshrc") {
        text += zsh_hooks;
        text += "if [[ -o login ]]; then " + std::string(zsh_next) + "else " + std::string(zsh_done) + "fi\n";
    } else if (file_name == ".zlogin") {
        text += zsh_done;
    } else {
        text += zsh_next;
    }
    return with_key(std::move(text), key);
}

base::Result<PrivateFolder> PrivateFolder::create()
{
    std::error_code error;
    auto base_folder = std::filesystem::temp_directory_path(error);
    if (error)
        base_folder = "/tmp";
    std::string name = (base_folder / "ostrel-shell-XXXXXX").string();
    if (!::mkdtemp(name.data()))
        return base::fail(base::os_error(errno));
    return PrivateFolder(std::filesystem::path(name));
}

PrivateFolder::~PrivateFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace app::terminal
