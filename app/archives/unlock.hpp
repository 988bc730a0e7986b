// Archive passwords: the per-window unlock service that serialises unlocking per archive,
// tries a remembered password first, else asks the window over a channel, and remembers
// accepted passwords only sealed with AES-256-GCM under a key of its own; plus the
// context memory that keeps passwords for the length of one piece of work.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/archives/provider_files.hpp"
#include "app/panels/model.hpp"
#include "archive/api/backend.hpp"
#include "base/channel.hpp"
#include "core/cancel_flag.hpp"

namespace app::archives {

// An archive's identity: its outer location and backend id.
struct ArchiveKey {
    std::string location {}; // the outer location's display text
    std::string backend_id {};
    bool operator<(const ArchiveKey& o) const { return std::tie(location, backend_id) < std::tie(o.location, o.backend_id); }
    bool operator==(const ArchiveKey&) const = default;
};

// A password sealed under the service key; the plain text is never stored.
struct SealedEntry {
    std::string ciphertext {}; // with the 16-byte tag at its end
    std::array<std::uint8_t, 12> nonce {};
    std::chrono::steady_clock::time_point stored_monotonic {};
    std::chrono::system_clock::time_point stored_wall {};
    std::uint64_t serial { 0 };
};

// The window shows "Archive password" for this and answers through `reply`; a dropped
// reply channel counts as dismissal.
struct PromptRequest {
    base::Sender<base::Result<archive_api::SecretText>> reply;
    std::string archive {};
    std::string member {};
    core::CancelFlag cancel {};
    bool wrong_password { false };
};

// Passwords remembered for one piece of work (every clone of one context shares it).
class ContextMemory {
public:
    std::optional<SealedEntry> find(const ArchiveKey& key) const;
    void store(const ArchiveKey& key, SealedEntry entry);
    void remove(const ArchiveKey& key);

private:
    mutable std::mutex m_mutex;
    std::map<ArchiveKey, SealedEntry> m_entries {};
};

class ArchiveUnlockService {
public:
    // `prompts` absent: nothing can be asked, and no key is made (nothing is remembered).
    ArchiveUnlockService(std::uint64_t cache_minutes, std::optional<base::Sender<PromptRequest>> prompts);
    ~ArchiveUnlockService();

    void set_cache_minutes(std::uint64_t minutes);
    void purge_expired_entries();
    std::size_t cached_entries() const;

    base::Result<archive_api::SecretText> unlock(const ArchiveKey& key, std::string_view member,
                                                 const archive_api::Trial& trial, const core::CancelFlag& cancel,
                                                 ContextMemory* memory, bool may_prompt);

    // Test hook: moves the stored times of every cache entry back by `age`.
    void age_entries_for_test(std::chrono::seconds age);

private:
    struct Slot {
        std::mutex lock;
        std::atomic<std::uint64_t> cancellations { 0 };
    };
    std::optional<archive_api::SecretText> open_sealed(const SealedEntry& entry) const;
    std::optional<SealedEntry> seal(std::string_view password);
    void purge_locked();

    mutable std::mutex m_mutex;
    std::map<ArchiveKey, SealedEntry> m_cache {};
    std::map<ArchiveKey, std::weak_ptr<Slot>> m_slots {};
    std::chrono::seconds m_lifetime { 0 };
    std::optional<base::Sender<PromptRequest>> m_prompts {};
    // Made once, by the first `seal`; read only for entries sealed after it was made.
    std::once_flag m_key_made;
    std::optional<std::array<std::uint8_t, 32>> m_key {};
    std::uint64_t m_serial { 0 };
};

// What every archive operation is handed: the unlock service, the work's password memory,
// whether the user may be asked, and the way to provider files (none: they cannot be read).
struct FileSystemContext {
    std::shared_ptr<ArchiveUnlockService> unlock {};
    std::shared_ptr<ContextMemory> memory {};
    bool may_prompt { true };
    std::shared_ptr<const ProviderFiles> providers {};

    // A copy for one operation, sharing the memory (made when there is none).
    FileSystemContext clone() const
    {
        FileSystemContext c = *this;
        if (!c.memory)
            c.memory = std::make_shared<ContextMemory>();
        return c;
    }
};

// The ArchiveUnlocker a backend call receives.
class ContextUnlocker final : public archive_api::ArchiveUnlocker {
public:
    ContextUnlocker(const FileSystemContext& context, ArchiveKey key, core::CancelFlag cancel)
        : m_context(context)
        , m_key(std::move(key))
        , m_cancel(std::move(cancel))
    {
    }
    base::Result<void> check_cancelled() override;
    base::Result<archive_api::SecretText> unlock(std::string_view member, const archive_api::Trial& trial) override;
    bool password_asked() const { return m_asked; }

private:
    FileSystemContext m_context;
    ArchiveKey m_key;
    core::CancelFlag m_cancel {};
    bool m_asked { false };
};

// Opening an archive may wait for a prompt that the UI thread answers: never on it.
void set_ui_thread();
void assert_not_ui_thread();

} // namespace app::archives
