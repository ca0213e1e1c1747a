// Book files as found on disk: the input's first two bytes give the length
// of "idx", the rest is "dat". The book must be refused, or open for
// reading and for writing and answer every lookup with the record of the
// position asked for; a book written back at closing must open again.
#include <cstdint>
#include <cstdio>

#include "fuzz/book_check.h"

namespace {

void write_file(const char* name, const uint8_t* p, size_t n) {
  const std::string path = fuzz_file(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (n && std::fwrite(p, 1, n, f) != n) || std::fclose(f) != 0) fuzz_fail("cannot write", path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t idx_len = size_t(data[0]) | size_t(data[1]) << 8;
  data += 2;
  size -= 2;
  if (idx_len > size) idx_len = size;
  write_file("idx", data, idx_len);
  write_file("dat", data + idx_len, size - idx_len);

  book_read_only = 1;
  book_reader r;
  r.open();
  const bool readable = r.rc == 0;
  if (readable) check_book(&r.idx, &r.dat, &r.header, 4);
  r.close();

  book_read_only = 0;
  r.open();
  if (readable && r.rc != 0) fuzz_fail("a book that opens for reading is refused for writing");
  if (!readable && r.rc == 0 && idx_len != 0) fuzz_fail("a book refused for reading opens for writing");
  if (r.rc == 0) {
    check_book(&r.idx, &r.dat, &r.header, 4);
    r.close();
    r.open();
    if (r.rc != 0) fuzz_fail("a book written back at closing is refused");
    check_book(&r.idx, &r.dat, &r.header, 4);
    r.close();
  }
  fuzz_clear_logs();
  return 0;
}
