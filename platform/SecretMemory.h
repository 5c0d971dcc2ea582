#pragma once
// Passwords and tokens in memory: kept out of core files, and wiped once they are no longer needed.
#include <cstddef>
#include <string>

namespace qor {

// From now on the process writes no core file and other processes of the same user cannot read
// its memory (PR_SET_DUMPABLE 0); programs it starts are not affected. Call it as soon as a
// secret is, or is about to be, in memory. It cannot be undone for the run, and calling it again
// costs nothing.
void KeepSecretsOutOfCoreDumps();

// Overwrites the text's bytes with zeros (in a way the compiler keeps), then empties it.
void WipeSecret(std::string& secret);
// The same for a buffer.
void WipeSecret(void* data, std::size_t size);

}  // namespace qor
