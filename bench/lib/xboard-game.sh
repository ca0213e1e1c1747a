# Shared by bench/match and bench/soak (sourced, not run): finds the engine,
# xboard and the opponent, and plays one headless xboard game.
#
#   xboard_game_tools ROOT OPPONENT   sets engine, xboard, opp_cmd (exit 2 when missing);
#                                     OPPONENT is a program and its arguments
#   xboard_game G ENGINE_CMD ENGINE_DIR OPP_DIR BASE INC PGN DEBUG OUT [DISPLAY]
#
# MATCH_FEN names a file of FEN lines: games 2k-1 and 2k start from its k-th
# position, so each position is played once with either colour.
# MATCH_PONDER (true or false) sets xboard's -ponderNextMove: with true the
# engines get "hard" and ponder on the opponent's time.
# xboard_cores, when a caller sets it, is a taskset core list for xboard,
# its X server and what they start (the opponent; ENGINE_CMD pins itself
# when it must be elsewhere).
# TARVISH_BINARY names the engine; otherwise ROOT/build/tarvish is built.

xboard_game_tools() {
  local root=$1 opponent=$2 tool
  engine=${TARVISH_BINARY:-}
  if [ -z "$engine" ]; then
    [ -f "$root/build/CMakeCache.txt" ] || cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build" -j"$(nproc)" --target tarvish >/dev/null
    engine=$root/build/tarvish
  fi
  for tool in xboard xvfb-run; do
    if ! command -v "$tool" >/dev/null && [ ! -x "/usr/games/$tool" ]; then
      echo "$tool is missing (scripts/deps.sh installs it)" >&2
      exit 2
    fi
  done
  xboard=$(command -v xboard || echo /usr/games/xboard)
  # The opponent is a program with its arguments ("gnuchess --xboard").
  local prog=${opponent%% *} args=
  [ "$prog" = "$opponent" ] || args=${opponent#* }
  opp_cmd=$(command -v "$prog" || true)
  [ -n "$opp_cmd" ] || [ ! -x "/usr/games/$prog" ] || opp_cmd=/usr/games/$prog
  if [ -z "$opp_cmd" ]; then
    echo "opponent $prog not found" >&2
    exit 2
  fi
  [ -z "$args" ] || opp_cmd="$opp_cmd $args"
  # Fairy-Max dies on xboard's "computer" line about every other game.
  [ "$(basename "$prog")" != fairymax ] || opp_cmd="$root/bench/lib/without-computer $opp_cmd"
}

# One xboard per game: this xboard in -noGUI mode can stall between the
# games of a match and after its last one, so each game is its own match
# of one, ended once the game is saved. Odd games Tarvish has White.
# DISPLAY is the first X display number to try: parallel games pass
# different ones, as two xvfb-run -a started together can pick the same.
xboard_game() {
  local g=$1 eng_cmd=$2 eng_dir=$3 opp_dir=$4 base=$5 inc=$6 one=$7 debug=$8 out=$9 display=${10:-99}
  local players pid t
  # Tarvish's thinking lines give scores from White's point of view, which
  # xboard is told for its seat.
  if ((g % 2)); then
    players=(-fcp "$eng_cmd" -fd "$eng_dir" -firstScoreAbs true -scp "$opp_cmd" -sd "$opp_dir")
  else
    players=(-fcp "$opp_cmd" -fd "$opp_dir" -scp "$eng_cmd" -sd "$eng_dir" -secondScoreAbs true)
  fi
  if [ -n "${MATCH_FEN:-}" ]; then
    players+=(-lpf "$MATCH_FEN" -lpi $(((g + 1) / 2)))
  fi
  if [ -n "${MATCH_PONDER:-}" ]; then
    players+=(-ponderNextMove "$MATCH_PONDER")
  fi
  rm -f "$one"
  local pin=()
  [ -z "${xboard_cores:-}" ] || pin=(taskset -c "$xboard_cores")
  setsid "${pin[@]}" xvfb-run -a -n "$display" "$xboard" -noGUI -mm -mg 1 -tc "$base" -inc "$inc" -autoflag "${players[@]}" \
    -sgf "$one" -debug -nameOfDebugFile "$debug" >"$out" 2>&1 &
  pid=$!
  # A game at these controls lasts minutes at most; the limit only guards
  # against a front end that never ends.
  for ((t = 0; t < 900; t++)); do
    sleep 1
    if [ -s "$one" ] && grep -q '^\[Result ' "$one" && tail -n 3 "$one" | grep -qE '(1-0|0-1|1/2-1/2|\*)[[:space:]]*$'; then
      # xboard quits by itself a few seconds after the game; ended before,
      # it saves the game once more as unfinished ("xboard exit", "*").
      for ((t = 0; t < 20; t++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
      done
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
  done
  kill -- -"$pid" 2>/dev/null || true
  # xboard can ignore the signal (seen after games against gnuchess) and
  # would be left behind.
  for ((t = 0; t < 10; t++)); do
    kill -0 -- -"$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -KILL -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
