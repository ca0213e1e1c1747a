// PGN text imported into a fresh book, which must then open again and
// answer every lookup with the record of the position asked for.
#include <cstdint>
#include <cstdio>

#include "fuzz/book_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  // Small, so that a few games already run the index sort.
  import_sort_threshold = 40;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_remove("idx");
  fuzz_remove("dat");
  const std::string pgn = fuzz_file("input.pgn");
  FILE* f = std::fopen(pgn.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) fuzz_fail("cannot write", pgn.c_str());

  book_read_only = 0;
  if (init_opening(fuzz_scratch.c_str(), fuzz_scratch.c_str()) != 0) fuzz_fail("a new book did not open");
  const int rc = add_pgn_file(pgn.c_str());
  close_opening();
  (void)rc;  // a refused file is fine; what was stored must read back

  book_reader r;
  r.open();
  if (r.rc != 0) fuzz_fail("the book of an import does not open");
  check_book(&r.idx, &r.dat, &r.header, 6);
  r.close();
  fuzz_clear_logs();
  return 0;
}
