#pragma once

// The emulator's throw-away authority and the server certificate it signed, as Qt takes them.

#include <QSslConfiguration>

#include <filesystem>

namespace feedemulator {

struct TTlsIdentity
{
    QSslConfiguration Server; // certificate and key for 127.0.0.1, no client certificates asked for
    std::filesystem::path AuthorityFile;
};

// Makes a fresh authority and writes it as PEM into folder; throws std::runtime_error on failure.
TTlsIdentity MakeTlsIdentity(const std::filesystem::path& folder);

} // namespace feedemulator
