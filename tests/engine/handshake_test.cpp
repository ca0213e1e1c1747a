// The start of a session: the feature line comes at once, the speed index
// is still measured (beside the handshake), and the book runs, which never
// search, do not measure it at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "engine/speed_index.h"
#include "engine/time_state.h"
#include "tests/engine/protocol_harness.h"

namespace {

const char FEATURE[] = "feature myname=\"Tarvish ver 2.14k3\" ics=1 analyze=0 sigint=0 done=1";
// The measurement alone takes more than 1199 ms, so nothing that waits
// for it comes sooner than this; the start-up alone takes a fraction of it,
// and a few tries ride out a moment of heavy load.
constexpr int BEFORE_MEASUREMENT_MS = 1200;
constexpr int TRIES = 3;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The shortest of up to TRIES times that run gives, stopping at the first
// under the bound; -1 when a run failed (it returns -1 then).
template <class F>
int64_t fastest(F run) {
  int64_t best = -1;
  for (int i = 0; i < TRIES && (best < 0 || best >= BEFORE_MEASUREMENT_MS); ++i) {
    const int64_t took = run();
    if (took < 0) return -1;
    if (best < 0 || took < best) best = took;
  }
  return best;
}

class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { remove_tree(dir); }
  std::string dir;
};

TEST_F(Handshake, FeatureLineComesBeforeTheSpeedMeasurementEnds) {
  const int64_t took = fastest([&] {
    engine_proc p;
    const int64_t start = now_ms();
    if (!start_engine(&p, dir)) return int64_t(-1);
    send_line(&p, "xboard", 0);
    send_line(&p, "protover 2", 0);
    std::string line;
    const bool got = read_line(&p, &line, 5000);
    const int64_t took = now_ms() - start;
    EXPECT_EQ(line, FEATURE);
    // The session goes on as usual, and ends on "quit" even while the
    // measurement still runs.
    send_line(&p, "new", 0);
    send_line(&p, "quit", 0);
    EXPECT_TRUE(close_input_and_wait(&p, 5000));
    EXPECT_EQ(p.status, 0);
    kill_engine(&p);
    return got ? took : int64_t(-1);
  });
  EXPECT_GE(took, 0);
  EXPECT_LT(took, BEFORE_MEASUREMENT_MS);
}

TEST_F(Handshake, BookRunsDoNotMeasureTheSpeed) {
  const std::string pgn = dir + "/one.pgn";
  std::ofstream(pgn) << "[Event \"x\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n";
  const std::vector<std::string> base = {"-ht", "1", "-fi", dir, "-fd", dir, "-fe", dir};
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"-a", pgn}, std::vector<std::string>{"-s"}}) {
    std::vector<std::string> args = base;
    args.insert(args.end(), mode.begin(), mode.end());
    SCOPED_TRACE(mode[0]);
    const int64_t took = fastest([&] {
      const int64_t start = now_ms();
      const run_result r = run_tarvish(args, dir, "", 20000);
      EXPECT_EQ(r.status, 0) << r.err;
      return r.status == 0 ? now_ms() - start : int64_t(-1);
    });
    EXPECT_GE(took, 0);
    EXPECT_LT(took, BEFORE_MEASUREMENT_MS);
  }
}

TEST(SpeedIndex, MeasuredBesideTheEngineAndTakenWhenItComes) {
  const int32_t saved = speed_index;
  speed_index = 7;  // no measurement can give this
  const int64_t start = now_ms();
  start_speed_measurement();
  collect_speed_index();
  // Neither call waits for the timing.
  EXPECT_LT(now_ms() - start, BEFORE_MEASUREMENT_MS);
  EXPECT_EQ(speed_index, 7);
  while (speed_index == 7 && now_ms() - start < 30000) {
    collect_speed_index();
    usleep(10000);
  }
  EXPECT_GT(now_ms() - start, 1199);
  EXPECT_GT(speed_index, 0);
  EXPECT_EQ(speed_index % 100, 0);
  EXPECT_NE(speed_index, 7);
  speed_index = saved;
}

}  // namespace
