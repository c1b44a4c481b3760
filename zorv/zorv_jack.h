#pragma once

// The sound library's JACK host answers on a socket in /dev/shm, a folder every
// user can write: a socket planted there by another user that accepts and never
// answers would hold the device enumeration (and the program's start) for ever.
namespace zorv_internal {

// Leaves the JACK server name ($JACK_DEFAULT_SERVER, else "default") as it is when
// its socket is one of the user's own (the sticky folder keeps others from
// replacing it); else names a server of a random name that nobody runs, so that
// the library fails at once instead of asking a stranger. True when the name was
// kept. Call before the sound library's probe starts; the API lock.
bool keepJackToTheUsersOwnServer();

} // namespace zorv_internal
