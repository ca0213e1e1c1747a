// Tablebase start-up and the globals the probes read.
#pragma once

extern int egtb_enabled;     // 1 when tablebases are usable
extern int egtb_max_pieces;  // most men among the registered tables, 0 when disabled
extern void* egtb_cache;     // the cache buffer, kept until the process ends

// Paths: a list of directories, or nullptr for EGTB4TARVISH. Returns
// egtb_max_pieces when tablebases are usable, else 0.
int egtb_init(const char* paths, int cache_mb);
