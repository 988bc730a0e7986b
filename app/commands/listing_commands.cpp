/*
 * Builds the texts for a process and the outcome of opening a saved collection. The process
 * functions only format the row they are given, while `temp_open` reads the database and reports
 * failure as a value.
 */
#include "app/commands/listing_commands.hpp"

#include <fmt/format.h>

#include "app/state/collection_store.hpp"

namespace app::commands {

namespace {

// One decimal in units of 1048576 bytes: 1572864 gives "1.5 MiB", and 1000 gives "0.0 MiB".
std::string mib(std::uint64_t bytes) { return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / 1048576.0); }

} // namespace

ProcessDetails process_details(const ProcessRow& p)
{
    const std::string none = "—";
    ProcessDetails out;
    out.title = fmt::format("{} ({})", p.name, p.pid);
    out.identity = fmt::format("processes://{}/{}", p.pid, p.start_time.value_or(0));
    out.text = fmt::format("Process    {}\nPID        {}\nParent PID {}\nUser       {}\nStatus     {}\nCPU        {}\n"
                           "Memory     {}\nUptime     {} seconds\nVirtual    {}\nRead       {}\nWritten    {}\nExecutable {}",
                           p.name, p.pid, p.parent ? std::to_string(*p.parent) : none, p.user.value_or(none), p.status,
                           p.cpu ? fmt::format("{:.1f}%", *p.cpu) : none, mib(p.memory), p.uptime_seconds,
                           mib(p.virtual_memory), mib(p.bytes_read), mib(p.bytes_written), p.executable.value_or(none));
    return out;
}

StopQuestion stop_question(const ProcessRow& process, bool force)
{
    const std::string verb = force ? "Force terminate" : "Terminate";
    return { fmt::format("{} process?", verb),
             fmt::format("{} {} (PID {})? Unsaved work may be lost.", verb, process.name, process.pid) };
}

// The caller tells three results apart: an error string in `value`, an empty pick with `status`
// set, or a filled pick without a status.
TempOpenOutcome temp_open(state::Database& db)
{
    auto listed = state::list_collections(db);
    if (!listed)
        return { listed.error().message(), std::nullopt };
    CollectionPick pick;
    for (auto& collection : *listed)
        pick.options.emplace_back(collection.id, std::move(collection.name));
    if (pick.options.empty())
        return { CollectionPick {}, std::string(no_collections_status) };
    return { std::move(pick), std::nullopt };
}

} // namespace app::commands
