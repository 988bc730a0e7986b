/*
 * Finds a password that an archive accepts and keeps it sealed for later. A backend asks through
 * ContextUnlocker, which passes the request to the window's service; there, callers for the same
 * archive queue on one slot, a remembered password is tried, and otherwise a prompt is sent and
 * its reply polled. An accepted password goes sealed into the shared cache, which expires, and
 * into the work's own memory, which does not. m_mutex guards the cache, the slots, the lifetime
 * and the serial and is held briefly, whereas a slot's lock is held through trials and prompts.
 */
#include "app/archives/unlock.hpp"

#include <thread>

#include "base/crypto_library.hpp"
#include "base/fatal.hpp"

namespace app::archives {

using archive_api::SecretText;

namespace {

// Until set_ui_thread runs, this holds the id of no thread, which no running thread has, so the
// assertion passes everywhere.
std::atomic<std::thread::id> ui_thread_id {};
constexpr std::size_t max_cached = 64;
constexpr auto poll = std::chrono::milliseconds(50);

} // namespace

void set_ui_thread() { ui_thread_id = std::this_thread::get_id(); }

void assert_not_ui_thread()
{
    if (ui_thread_id.load() == std::this_thread::get_id())
        base::fatal("archive opened on the UI thread");
}

std::optional<SealedEntry> ContextMemory::find(const ArchiveKey& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

void ContextMemory::store(const ArchiveKey& key, SealedEntry entry)
{
    std::lock_guard lock(m_mutex);
    m_entries[key] = std::move(entry);
}

void ContextMemory::remove(const ArchiveKey& key)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(key);
}

ArchiveUnlockService::ArchiveUnlockService(std::uint64_t cache_minutes, std::optional<base::Sender<PromptRequest>> prompts)
    : m_prompts(std::move(prompts))
{
    set_cache_minutes(cache_minutes);
}

ArchiveUnlockService::~ArchiveUnlockService()
{
    if (m_key)
        archive_api::wipe(m_key->data(), m_key->size());
}

// Zero turns the shared cache off: the next purge finds no age below it, and unlock stores nothing
// there. A changed lifetime also applies to entries already kept, since their age is worked out at
// each purge.
void ArchiveUnlockService::set_cache_minutes(std::uint64_t minutes)
{
    std::lock_guard lock(m_mutex);
    std::uint64_t limit = static_cast<std::uint64_t>(std::chrono::seconds::max().count()) / 60;
    m_lifetime = std::chrono::seconds(static_cast<std::int64_t>(std::min(minutes, limit) * 60));
}

void ArchiveUnlockService::purge_expired_entries()
{
    std::lock_guard lock(m_mutex);
    purge_locked();
}

std::size_t ArchiveUnlockService::cached_entries() const
{
    std::lock_guard lock(m_mutex);
    return m_cache.size();
}

// The caller holds m_mutex, which is not recursive.
void ArchiveUnlockService::purge_locked()
{
    auto now_m = std::chrono::steady_clock::now();
    auto now_w = std::chrono::system_clock::now();
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        // An entry must be young by both clocks. The steady clock cannot be set back but stands
        // still on Linux during suspend; the wall clock counts that time, and an entry that seems
        // to come from its future is dropped too.
        bool keep = now_m - it->second.stored_monotonic < m_lifetime && now_w >= it->second.stored_wall
            && now_w - it->second.stored_wall < m_lifetime;
        it = keep ? std::next(it) : m_cache.erase(it);
    }
    // A slot lives as long as some unlock call holds it; after that the weak pointer is of no use.
    for (auto it = m_slots.begin(); it != m_slots.end();)
        it = it->second.expired() ? m_slots.erase(it) : std::next(it);
}

void ArchiveUnlockService::age_entries_for_test(std::chrono::seconds age)
{
    std::lock_guard lock(m_mutex);
    for (auto& [k, e] : m_cache) {
        e.stored_monotonic -= age;
        e.stored_wall -= age;
    }
}

std::optional<SealedEntry> ArchiveUnlockService::seal(std::string_view password)
{
    // The key is made with the first password kept, not with the service: the service is
    // made by the first folder listing, which would otherwise wait for OpenSSL's random
    // generator to start. Nothing is sealed before, so nothing needs the key earlier.
    if (m_prompts)
        std::call_once(m_key_made, [this] {
            // A failed draw leaves m_key empty and is not repeated, so passwords are then asked
            // for but not remembered.
            std::array<std::uint8_t, 32> key {};
            if (base::crypto().RAND_bytes(key.data(), static_cast<int>(key.size())) == 1)
                m_key = key;
            archive_api::wipe(key.data(), key.size());
        });
    if (!m_key)
        return std::nullopt;
    // A fresh nonce for each sealing, because AES-GCM loses its protection when one is used twice
    // under the same key.
    SealedEntry e;
    if (base::crypto().RAND_bytes(e.nonce.data(), static_cast<int>(e.nonce.size())) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX* ctx = base::crypto().EVP_CIPHER_CTX_new();
    // GCM adds no padding, so the text keeps its length and the tag follows it: 10 password bytes
    // give 26.
    e.ciphertext.resize(password.size() + 16);
    int len = 0, total = 0;
    bool ok = base::crypto().EVP_EncryptInit_ex(
                  ctx, base::crypto().EVP_aes_256_gcm(), nullptr, m_key->data(), e.nonce.data())
            == 1
        && base::crypto().EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(e.ciphertext.data()), &len,
               reinterpret_cast<const unsigned char*>(password.data()), static_cast<int>(password.size()))
            == 1;
    total = len;
    ok = ok
        && base::crypto().EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(e.ciphertext.data()) + total, &len)
            == 1;
    total += len;
    ok = ok
        && base::crypto().EVP_CIPHER_CTX_ctrl(
               ctx, EVP_CTRL_GCM_GET_TAG, 16, reinterpret_cast<unsigned char*>(e.ciphertext.data()) + total)
            == 1;
    base::crypto().EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    e.stored_monotonic = std::chrono::steady_clock::now();
    e.stored_wall = std::chrono::system_clock::now();
    return e;
}

std::optional<SecretText> ArchiveUnlockService::open_sealed(const SealedEntry& e) const
{
    if (!m_key || e.ciphertext.size() < 16)
        return std::nullopt;
    std::size_t n = e.ciphertext.size() - 16;
    std::string plain(n, '\0');
    EVP_CIPHER_CTX* ctx = base::crypto().EVP_CIPHER_CTX_new();
    int len = 0;
    std::string tag = e.ciphertext.substr(n);
    bool ok = base::crypto().EVP_DecryptInit_ex(
                  ctx, base::crypto().EVP_aes_256_gcm(), nullptr, m_key->data(), e.nonce.data())
            == 1
        && base::crypto().EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
               reinterpret_cast<const unsigned char*>(e.ciphertext.data()), static_cast<int>(n))
            == 1
        && base::crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1
        && base::crypto().EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    base::crypto().EVP_CIPHER_CTX_free(ctx);
    // The buffer is copied and wiped before `ok` is looked at, so the failing path leaves no
    // password in it either. EVP_DecryptFinal_ex checks the tag, so `out` is handed back only for
    // a text that was sealed under this key and not altered.
    SecretText out(plain);
    archive_api::wipe(plain.data(), plain.size());
    if (!ok)
        return std::nullopt;
    return out;
}

// `trial` decides whether a password fits: an error from it ends the call, and a rejection leads
// to another question. The slot's lock is held until return, so the next caller for the same
// archive can find this one's password in the cache instead of asking again.
base::Result<SecretText> ArchiveUnlockService::unlock(const ArchiveKey& key, std::string_view member,
                                                      const archive_api::Trial& trial, const core::CancelFlag& cancel,
                                                      ContextMemory* memory, bool may_prompt)
{
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(m_mutex);
        purge_locked();
        auto& weak = m_slots[key];
        slot = weak.lock();
        if (!slot) {
            slot = std::make_shared<Slot>();
            weak = slot;
        }
    }
    // Noted before waiting: if the count moves, the question this caller was waiting on has been
    // cancelled, and it gives up rather than show the same question again.
    std::uint64_t noted = slot->cancellations.load();
    std::unique_lock<std::mutex> held(slot->lock, std::defer_lock);
    // Polled rather than locked outright, so that this caller's own cancel flag is seen within
    // about 50 ms. A caller that may not prompt does not wait at all, since the holder may itself
    // be waiting for the user.
    for (;;) {
        if (cancel.is_set() || slot->cancellations.load() != noted)
            return tl::unexpected(archive_api::unlock_cancelled());
        if (held.try_lock())
            break;
        if (!may_prompt)
            return tl::unexpected(archive_api::unlock_required());
        std::this_thread::sleep_for(poll);
    }
    // The holder may have cancelled and let go between the check in the loop and try_lock.
    if (slot->cancellations.load() != noted)
        return tl::unexpected(archive_api::unlock_cancelled());
    // Raises the count so that callers waiting on this slot stop as well.
    auto cancelled = [&]() {
        ++slot->cancellations;
        return tl::unexpected(archive_api::unlock_cancelled());
    };

    // A remembered password first.
    std::optional<SealedEntry> remembered = memory ? memory->find(key) : std::nullopt;
    if (!remembered) {
        std::lock_guard lock(m_mutex);
        purge_locked();
        if (auto it = m_cache.find(key); it != m_cache.end())
            remembered = it->second;
    }
    if (remembered) {
        if (auto password = open_sealed(*remembered)) {
            auto outcome = TRY(trial(password->view()));
            if (outcome == archive_api::TrialOutcome::Accepted) {
                // Copied into the work's memory, so that the work can go on using it after the
                // shared cache drops it.
                if (memory)
                    memory->store(key, *remembered);
                return *password;
            }
            if (may_prompt) {
                std::lock_guard lock(m_mutex);
                // Erased only if it is still the entry that was tried; a newer password has
                // another serial and stays.
                if (auto it = m_cache.find(key); it != m_cache.end() && it->second.serial == remembered->serial)
                    m_cache.erase(it);
            }
            if (memory)
                memory->remove(key);
        }
    }

    bool wrong = false;
    for (;;) {
        if (cancel.is_set())
            return cancelled();
        if (!m_prompts || !may_prompt)
            return tl::unexpected(archive_api::unlock_required());
        auto [reply_tx, reply_rx] = base::channel<base::Result<SecretText>>();
        m_prompts->send(PromptRequest { std::move(reply_tx), key.location, std::string(member), cancel, wrong });
        std::optional<base::Result<SecretText>> answer;
        for (;;) {
            if (cancel.is_set())
                return cancelled();
            auto got = reply_rx.recv_for(poll);
            if (got) {
                answer = std::move(*got);
                break;
            }
            // A question closed without an answer cancels the work that asked, so the
            // operation ends as cancelled, not as failed.
            if (reply_rx.disconnected()) {
                cancel.set();
                return cancelled();
            }
        }
        if (!*answer) {
            // Other errors end this call alone; waiting callers then get their own try.
            if (archive_api::is_unlock_cancelled(answer->error()))
                ++slot->cancellations;
            return tl::unexpected(answer->error());
        }
        if (cancel.is_set())
            return cancelled();
        SecretText password = std::move(**answer);
        auto outcome = TRY(trial(password.view()));
        if (outcome == archive_api::TrialOutcome::Rejected) {
            wrong = true;
            continue;
        }
        // If sealing fails, the password still serves this call and is just not remembered.
        if (auto entry = seal(password.view())) {
            std::lock_guard lock(m_mutex);
            entry->serial = ++m_serial;
            if (m_lifetime.count() != 0) {
                purge_locked();
                m_cache[key] = *entry;
                // With 64 kept, a password for a 65th archive pushes out the one stored longest
                // ago.
                if (m_cache.size() > max_cached) {
                    auto oldest = m_cache.begin();
                    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
                        if (it->second.stored_monotonic < oldest->second.stored_monotonic)
                            oldest = it;
                    m_cache.erase(oldest);
                }
            }
            if (memory)
                memory->store(key, *entry);
        }
        return password;
    }
}

base::Result<void> ContextUnlocker::check_cancelled()
{
    if (m_cancel.is_set())
        return tl::unexpected(archive_api::unlock_cancelled());
    return {};
}

base::Result<SecretText> ContextUnlocker::unlock(std::string_view member, const archive_api::Trial& trial)
{
    // Set even when there is no service, so password_asked tells that the backend wanted a
    // password, not that the user saw a question.
    m_asked = true;
    if (!m_context.unlock)
        return tl::unexpected(archive_api::unlock_required());
    return m_context.unlock->unlock(m_key, member, trial, m_cancel, m_context.memory.get(), m_context.may_prompt);
}

} // namespace app::archives
