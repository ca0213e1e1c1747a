// Slot arithmetic and table memory shared by the hash tables.
#include "board/hash_slots.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A table's slot is key mod size, computed without a division: it must
// agree with the remainder for every table size and key, the extremes too.
TEST(HashSlots, RemainderWithoutDivisionIsExact) {
  const uint32_t sizes[] = {1, 2, 3, 5, 64, 5099, 43549, 1u << 16, 2335559, 21646545, 0x7fffffffu, 0x80000001u,
                            0xffffffdfu, 0xffffffffu};
  for (uint32_t n : sizes) {
    const uint64_t m = mod_magic(n);
    uint32_t a = 0x9e3779b9u;
    const uint32_t edges[] = {0, 1, n - 1, n, n + 1, 2 * n - 1, 2 * n, 0x7fffffffu, 0x80000000u, 0xffffffffu};
    for (uint32_t e : edges) ASSERT_EQ(mod_by_magic(e, n, m), e % n) << e << " mod " << n;
    for (int i = 0; i < 20000; ++i) {
      a = a * 1664525u + 1013904223u;
      ASSERT_EQ(mod_by_magic(a, n, m), a % n) << a << " mod " << n;
    }
  }
}

// A divisor kept for one size follows the table when its size changes.
TEST(HashSlots, DivisorFollowsANewSize) {
  slot_divisor d = {1, mod_magic(1)};
  EXPECT_EQ(slot_of(12345, 1, d), 0u);
  EXPECT_EQ(slot_of(12345, 1000, d), 345u);
  EXPECT_EQ(d.n, 1000u);
  EXPECT_EQ(slot_of(12345, 7, d), 12345u % 7);
}

// Table memory comes zeroed, small or spanning several huge pages.
TEST(HashSlots, TableMemoryIsZeroed) {
  for (size_t bytes : {size_t{18}, size_t{100000}, (size_t{2} << 20) + 18, size_t{5} << 20}) {
    unsigned char* p = static_cast<unsigned char*>(alloc_table_memory(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    size_t nonzero = 0;
    for (size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u) << bytes;
    std::memset(p, 0xab, bytes);  // all of it is writable
    free_table_memory(p);
  }
}

}  // namespace
