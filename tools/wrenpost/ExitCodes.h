#pragma once

// The process exit codes, listed for users in `wrenpost --help` and the README.
constexpr int kExitResult = 0;             // a result came
constexpr int kExitNoResult = 1;           // none came; the log lines say why
constexpr int kExitUsage = 2;              // wrong usage
constexpr int kExitPostedWithoutMedia = 3; // the tweet went out, its media upload failed
constexpr int kExitNoTokens = 4;           // the token documents lack what the command needs; nothing was sent
