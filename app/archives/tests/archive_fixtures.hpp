// What the archive tests share: the backends they write with and a context without prompts.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/archives/unlock.hpp"
#include "archive/sevenz/sevenz_backend.hpp"
#include "archive/tar/tar_backend.hpp"
#include "archive/zip/zip_backend.hpp"

namespace app::archives::testing {

inline const archive_api::ArchiveBackend& zip() { return extensions::zip::zip_backend(); }
inline const archive_api::ArchiveBackend& tar() { return extensions::tar::tar_backend(); }
inline const archive_api::ArchiveBackend& sevenz() { return extensions::sevenz::sevenz_backend(); }

inline FileSystemContext plain_context()
{
    FileSystemContext c;
    c.unlock = std::make_shared<ArchiveUnlockService>(0, std::nullopt);
    c.may_prompt = false;
    return c;
}

// Answers prompts on a thread of its own, as the window would.
struct PromptAnswerer {
    explicit PromptAnswerer(std::vector<std::string> answers)
    {
        auto [tx, rx] = base::channel<PromptRequest>();
        sender.emplace(std::move(tx));
        thread = std::thread([rx = std::move(rx), answers, this]() mutable {
            std::size_t next = 0;
            while (auto request = rx.recv()) {
                ++prompts;
                if (request->wrong_password)
                    ++wrong_flags;
                if (next < answers.size())
                    request->reply.send(archive_api::SecretText(answers[next++]));
                // Out of answers: the reply channel is dropped, which cancels.
            }
        });
    }
    ~PromptAnswerer()
    {
        sender.reset();
        service.reset();
        thread.join();
    }
    std::shared_ptr<ArchiveUnlockService> make_service(std::uint64_t minutes)
    {
        service = std::make_shared<ArchiveUnlockService>(minutes, *sender);
        return service;
    }
    std::optional<base::Sender<PromptRequest>> sender;
    std::shared_ptr<ArchiveUnlockService> service;
    std::thread thread;
    std::atomic<int> prompts { 0 };
    std::atomic<int> wrong_flags { 0 };
};

} // namespace app::archives::testing
