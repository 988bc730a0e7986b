/*
 * Keeps the policy in force as immutable snapshots behind locks: one from the machine file, one
 * from the user settings and one merged from both. Writers replace a whole snapshot and never edit
 * one in place, so a caller can go on using the one it holds while a newer one is published. The
 * machine snapshot is loaded when the store is first used, then refreshed by rechecks, which the
 * watcher thread runs every 15 seconds.
 */
#include "app/settings/policy_store.hpp"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace app::settings {

namespace {

constexpr std::size_t approval_rules_limit = 1'048'576;

// The lock covers only the pointer. Code that must compare and replace in one step takes the lock
// itself and writes the value directly, because calling get or set while holding it would lock the
// same mutex twice.
struct Slot {
    mutable std::shared_mutex lock;
    PolicySnapshot value;
    PolicySnapshot get() const
    {
        std::shared_lock read(lock);
        return value;
    }
    void set(PolicySnapshot next)
    {
        std::unique_lock write(lock);
        value = std::move(next);
    }
};

PolicySnapshot read_machine_file()
{
    return std::make_shared<const ExtensionPolicy>(policy_from_load_result(load_machine_policy(machine_policy_file(), machine_policy_owner())));
}

struct Store {
    Slot machine;
    Slot user;
    Slot combined;
    std::mutex check_lock;
    std::chrono::steady_clock::time_point last_check;
    // Runs inside the static initialisation in store(), which admits one thread, so the slots are
    // filled without their locks. The first caller waits for the file read.
    Store()
    {
        last_check = std::chrono::steady_clock::now();
        machine.value = read_machine_file();
        user.value = std::make_shared<const ExtensionPolicy>();
        combined.value = std::make_shared<const ExtensionPolicy>();
    }
};

// Never destroyed, for the same reason as the policy file's name: the watcher's thread
// outlives the exit handlers.
Store& store()
{
    static Store* instance = new Store;
    return *instance;
}

bool distribution_empty(const PolicyDistribution& d) { return d == PolicyDistribution {}; }

} // namespace

PolicySnapshot machine_extension_policy() { return store().machine.get(); }

PolicySnapshot current_extension_policy()
{
    Store& s = store();
    PolicySnapshot machine = s.machine.get();
    // Machine rules replace the user's entirely; a failed read has (empty) rules and so wins.
    if (machine->approval_rules)
        return machine;
    PolicySnapshot user = s.user.get();
    // With no distribution settings from the machine there is nothing to merge, so the user
    // snapshot serves as it is.
    if (distribution_empty(machine->distribution))
        return user;
    // Exclusive from the start, since the comparison and the replacement must see the same cached
    // value.
    std::unique_lock write(s.combined.lock);
    const ExtensionPolicy& cached = *s.combined.value;
    if (cached.approval_rules == user->approval_rules && cached.error == user->error && cached.distribution == machine->distribution)
        return s.combined.value;
    // If the machine file only turns off Node.js downloads and the user allows "acme", the result
    // holds both: the user's rules and error with the machine's distribution.
    s.combined.value = std::make_shared<const ExtensionPolicy>(ExtensionPolicy { user->approval_rules, machine->distribution, user->error });
    return s.combined.value;
}

void parse_extension_approval_rules(const Settings& settings)
{
    // Stays empty when the setting is absent, so removing the setting also clears rules published
    // earlier.
    ExtensionPolicy next;
    const json::Value& configuration = settings.vscode.configuration;
    if (configuration.is_object() && configuration.contains("extensions.allowed")) {
        std::string text = configuration["extensions.allowed"].dump();
        // Starts as the size failure, so text over the limit never reaches the parser; exactly
        // 1,048,576 bytes is still parsed.
        base::Result<ApprovalRules> rules = base::fail("AllowedExtensions exceeds 1 MiB");
        if (text.size() <= approval_rules_limit) {
            rules = parse_approval_rules(text);
            if (!rules)
                rules = base::fail(std::move(rules).error().context("invalid managed AllowedExtensions"));
        }
        if (rules)
            next.approval_rules = std::move(*rules);
        else // fails closed as a machine file that does not read does
            next = policy_from_load_result(base::Result<MachinePolicy>(base::fail(std::move(rules).error())));
    }
    Store& s = store();
    std::unique_lock write(s.user.lock);
    if (*s.user.value != next)
        s.user.value = std::make_shared<const ExtensionPolicy>(std::move(next));
}

std::chrono::steady_clock::time_point last_machine_policy_check()
{
    Store& s = store();
    std::lock_guard lock(s.check_lock);
    return s.last_check;
}

bool recheck_machine_policy()
{
    Store& s = store();
    PolicySnapshot next = read_machine_file();
    {
        // The time is recorded even when the policy turns out unchanged or unreadable.
        std::lock_guard lock(s.check_lock);
        s.last_check = std::chrono::steady_clock::now();
    }
    // Compares contents, because every read allocates a new snapshot and the pointers always
    // differ. An error that persists unchanged is therefore printed once, not on every pass.
    if (*s.machine.get() == *next)
        return false;
    if (next->error)
        std::fprintf(stderr, "Ostrel machine policy: %s\n", next->error->c_str());
    s.machine.set(std::move(next));
    return true;
}

void start_policy_watcher()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // A recheck reports only changes, so an error already present in the first load has to be
        // printed here.
        if (auto first = machine_extension_policy(); first->error)
            std::fprintf(stderr, "Ostrel machine policy: %s\n", first->error->c_str());
        std::thread([] {
            for (;;) {
                // sleep_for resumes with the time left after an interruption.
                std::this_thread::sleep_for(std::chrono::seconds(15));
                recheck_machine_policy();
            }
        }).detach();
    });
}

} // namespace app::settings
