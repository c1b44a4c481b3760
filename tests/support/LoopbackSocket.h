#pragma once

// A socket of the given type (SOCK_DGRAM, SOCK_STREAM, with flags such as
// SOCK_CLOEXEC) bound to 127.0.0.1 on a port the kernel picks; its descriptor and,
// in port, that port. -1 when it could not be made or bound (nothing is left open).
int bindLoopbackSocket(int type, int &port);
