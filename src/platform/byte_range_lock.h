// Exclusive, non-blocking byte-range locks on open files.
//
// Contract: a range any handle holds is refused to every handle, the holder included; ranges lock
// and unlock independently, byte by byte if need be; every lock of a handle vanishes when the
// handle is closed or its process dies. Built on open-file-description locks (which already
// conflict between two descriptors of one process) plus a per-process registry of the ranges each
// descriptor holds, because the kernel lets a descriptor re-take its own bytes.
//
// A descriptor opened without write access (a write-protected file, a read-only medium) can only
// take shared kernel locks on the file itself. Its locks are made exclusive all the same: it also
// locks the range exclusively in a shadow file of the temporary folder named after the file's
// device and inode, which every read-only descriptor of that file locks through its own open
// description. Only when the temporary folder cannot hold the shadow file does such a lock stay
// shared (it still conflicts with every writer's lock).
#pragma once

#include <cstdint>

namespace estampo {

// 0 on success, EAGAIN when the range (or part of it) is held, another errno on failure.
int LockByteRange(int fd, std::uint64_t offset, std::uint64_t count);

// Releases a range this descriptor locked with exactly this offset and count. 0 on success,
// ENOLCK when no such lock is held, another errno on failure.
int UnlockByteRange(int fd, std::uint64_t offset, std::uint64_t count);

// 0 when the whole range could be locked at this moment (nothing is kept locked), EAGAIN when
// some byte of it is held by any handle, another errno on failure.
int ProbeByteRange(int fd, std::uint64_t offset, std::uint64_t count);

// Records the access mode of a descriptor just opened, so that its first lock need not ask the
// system for it.
void NoteDescriptorAccess(int fd, bool readOnly);

// Forgets every range of the descriptor; called just before the descriptor is closed, which
// releases its kernel locks.
void ForgetByteRanges(int fd);

}  // namespace estampo
