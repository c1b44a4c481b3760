#pragma once

// Binds two UDP sockets on 127.0.0.1 to a port of the system's choice and the one
// after it, as a call's RTP and RTCP take them; tries other pairs while the next
// port is taken. The RTP port, with both sockets set, or 0 with neither.
int bindLoopbackUdpPair(int &rtpSocket, int &rtcpSocket);
