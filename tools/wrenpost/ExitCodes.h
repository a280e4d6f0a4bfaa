#pragma once

// The process exit codes, listed for users in `wrenpost --help` and the README.
constexpr int ExitResult = 0;             // a result came
constexpr int ExitNoResult = 1;           // none came; the log lines say why
constexpr int ExitUsage = 2;              // wrong usage
constexpr int ExitPostedWithoutMedia = 3; // the tweet went out, its media upload failed
constexpr int ExitNoTokens = 4;           // the token documents lack what the command needs; nothing was sent
constexpr int ExitRefused = 5;            // the service answered outside 200-299; its answer is on stdout
