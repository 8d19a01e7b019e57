// Memory the program has taken, made ready ahead of its use.
#pragma once

#include <cstddef>

// Has the system give the pages that hold any of the `bytes` bytes at `begin`
// their memory now, all at once, as the first write to each would one page
// fault at a time. The bytes must have been taken from the system (allocated).
// Only a hint: nothing changes that the program can see, and pages the system
// does not fill now are filled when first written.
void FillPagesAhead(void* begin, size_t bytes);
