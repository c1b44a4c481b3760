#pragma once

#include <string>

#include <sys/types.h>

// A socket where the JACK client library looks for this user's server of the
// given name (/dev/shm, a folder every user can write): it takes connections
// and never answers, as one another user planted would. Closing it resets the
// connections waiting on it.
class PlantedJackSocket
{
public:
    explicit PlantedJackSocket(const std::string &server);
    ~PlantedJackSocket();
    PlantedJackSocket(const PlantedJackSocket &) = delete;
    PlantedJackSocket &operator=(const PlantedJackSocket &) = delete;

    bool listening() const { return m_socket >= 0; }
    // Gives the socket to another user (root only).
    bool giveTo(uid_t user) const;
    // Stops taking connections and resets the waiting ones; the file stays until destruction.
    void close();

private:
    std::string m_path;
    int m_socket = -1;
};
