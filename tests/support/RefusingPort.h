#pragma once

// A TCP port on 127.0.0.1 held by the test and never listened on: a connection
// there is refused at once, and no other process can take the port meanwhile.
// For the servers of a shipped profile that a test does not run (a directory),
// which must not reach whatever the machine has on the profile's fixed ports.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    // 0 when no port could be held.
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};
