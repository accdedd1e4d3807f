#pragma once

// POSIX only: the key read keeps account of which bytes queued at the
// terminal it has shown (see echo_ledger.hpp); the number reads that take
// standard input from the same terminal report each byte they take.

namespace console {

// Shows the byte as the terminal's echo would have, where it arrived while a
// key read had echo off and was never shown.
void number_read_took(unsigned char byte);

} // namespace console
