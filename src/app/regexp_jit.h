#pragma once

// Turns Qt's regular-expression JIT off for the whole program. Call first in main, before any regular
// expression runs: Qt reads the setting once. Built with mingw's GCC, the JIT's per-thread stack is destroyed
// after its memory is freed when a download thread ends, which crashes the program on Windows; matching
// without the JIT costs nothing a user notices for the short texts matched here.
void switch_off_regexp_jit();
