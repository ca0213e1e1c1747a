// Kills of "tarvish -a" at random moments: slow, since every kill is a run
// of the real program on three thousand games.
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/import_kill_support.h"

namespace {

using namespace import_kills;

// Kills at random moments of a whole run (most of them late, where the
// book is written), into a new book and into one of an earlier import.
TEST(KilledImport, AKillLeavesTheOldBookOrTheNewOne) {
  import_files files;
  const std::string base = make_temp_dir();
  ASSERT_EQ(import_until(base, files.small, "", 0), 0);
  const std::pair<std::string, std::string> earlier = {read_file(base + "/idx"), read_file(base + "/dat")};
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  for (bool existing : {false, true}) {
    const std::pair<std::string, std::string> old =
        existing ? earlier : std::make_pair(std::string(), std::string());
    auto prepared = [&]() {
      const std::string d = make_temp_dir();
      if (existing)
        for (const char* f : {"idx", "dat"}) std::filesystem::copy_file(base + "/" + f, d + "/" + f);
      return d;
    };
    // The book of a whole import, and how long that import takes.
    const std::string clean_dir = prepared();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(import_until(clean_dir, files.big, "", 0), 0);
    const int whole_ms = int(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    const std::pair<std::string, std::string> clean = {read_file(clean_dir + "/idx"),
                                                       read_file(clean_dir + "/dat")};
    remove_tree(clean_dir);

    std::vector<int> moments;
    for (int i = 0; i < 6; ++i)
      moments.push_back(int(whole_ms * (i < 2 ? std::uniform_real_distribution<>(0.1, 1.0)(rng)
                                              : std::uniform_real_distribution<>(0.85, 1.02)(rng))));
    std::vector<std::string> dirs;
    std::vector<std::future<int>> runs;
    for (int ms : moments) {
      dirs.push_back(prepared());
      runs.push_back(std::async(std::launch::async, [d = dirs.back(), &files, ms] {
        return import_until(d, files.big, "", 0, ms);
      }));
    }
    for (auto& r : runs) r.get();
    for (size_t i = 0; i < dirs.size(); ++i) {
      const std::string what = std::string(existing ? "existing" : "new") + " book killed after " +
                               std::to_string(moments[i]) + " of " + std::to_string(whole_ms) + " ms (seed " +
                               std::to_string(seed) + ")";
      const std::pair<std::string, std::string> after = recovered_files(dirs[i]);
      if (after == old) {
        EXPECT_EQ(import_until(dirs[i], files.big, "", 0), 0) << what;
        EXPECT_TRUE(read_file(dirs[i] + "/idx") == clean.first && read_file(dirs[i] + "/dat") == clean.second)
            << what << ": the import run again differs from a whole one";
      } else {
        EXPECT_TRUE(after == clean) << what << ": the book is neither the old one nor the new one";
      }
      remove_tree(dirs[i]);
    }
  }
  remove_tree(base);
}

}  // namespace
