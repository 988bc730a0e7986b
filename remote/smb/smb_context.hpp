// What the program and its SMB worker share to open a libsmbclient context: the client
// configuration the program writes for itself, the login the context asks for, and the
// context's options (SMB 2/3 only, no Kerberos, no anonymous fallback).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include <libsmbclient.h>

#include "base/result.hpp"
#include "remote/smb/smbclient_library.hpp"

namespace remote_smb {

// The path of the program's own client smb.conf, written once per process.
base::Result<std::string> client_configuration();

// What the context's authentication callback hands out; the password is wiped with it.
struct SmbLogin {
    std::string user;
    std::string domain;
    std::string password;
    SmbLogin() = default;
    SmbLogin(const SmbLogin&) = delete;
    SmbLogin& operator=(const SmbLogin&) = delete;
    ~SmbLogin();
};

struct SmbContextSettings {
    std::string configuration;
    // "smb://host/share": opening it connects, negotiates, logs in and connects the tree.
    std::string address;
    int port { 445 };
    std::chrono::milliseconds timeout { 30'000 };
};

// A time of the share's in milliseconds since the epoch (none before it), as versions carry it.
inline std::int64_t smb_millis(const timespec& time)
{
    std::int64_t millis = static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
    return millis > 0 ? millis : 0;
}

// A context logged in to the share; `login` must outlive it. The client's error otherwise.
base::Result<SMBCCTX*> open_smb_context(const SmbclientLibrary& smb, const SmbContextSettings& settings, SmbLogin& login);

} // namespace remote_smb
