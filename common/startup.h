// What every program does first, before anything else opens a descriptor.
#pragma once

namespace meridot {

// Makes standard input, output and error valid: one that was closed when the
// program was started (./MERIDOT.EXE <&-) is opened on /dev/null. Otherwise the
// first descriptors the program opens for itself would take their numbers, and
// the keys would be read from, or the screen written to, one of its own pipes
// or files. A standard input on /dev/null ends at once, as a piped input that
// has nothing more to give. Ends the program (status 125) when /dev/null
// cannot be opened.
void ensureStandardDescriptors();

}  // namespace meridot
