#pragma once

namespace emulator {

// Shuts down this process's loopback connection with the client at that port, both ways, as a
// server dropping it would: the client gets no answer. The server library does not hand out its
// sockets, so the socket is found among the process's open files.
void DropConnection(int clientPort);

// Shuts down, both ways, every connection this process accepted on that local port, busy or idle.
void DropConnectionsAt(int serverPort);

} // namespace emulator
