// A peer that closes its socket while we still write to it must give the writer an error (EPIPE),
// not end the whole program with SIGPIPE. Every layer that opens a socket asks for this before
// its first write; the libraries under them (libetpan, libldap) write with plain write().
#pragma once

namespace skylark {

// Turns SIGPIPE off for the whole process; the first call does it, the others return at once.
void ignoreSigPipeOnce();

}  // namespace skylark
