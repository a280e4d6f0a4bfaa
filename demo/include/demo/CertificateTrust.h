#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace quillbench {

// Whether a server's certificate chain (DER, the server's own certificate first) leads to an
// authority of the PEM file caFile and names host (a DNS name or an IP address). Only such a
// chain may pass the browser's "unknown authority" error; empty or unreadable files trust nothing.
bool ChainEndsAtAuthorityOf(const std::vector<QByteArray>& derChain, const QString& caFile, const QString& host);

} // namespace quillbench
