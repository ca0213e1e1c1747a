// The index sort: rewrites "idx" in key order and marks every entry sorted.
// Ranges up to index_sort_run_limit entries are heap-sorted in memory;
// larger ranges are halved, each half sorted into a temporary file, and the
// two runs merged into a third.
#pragma once

#include <cstdio>

#include "book/book_files.h"

// 655359 keeps a run's array near 10 MiB; tests lower it to force merges.
extern int index_sort_run_limit;

int merge_do(idx_stream* idx, idx_header* header);
int merge_sort(idx_stream* idx, FILE** out, int a, int b);
void heap_sort_entries(idx_entry* a, int n);
void heap_push_down(idx_entry* a, int i, int n);
