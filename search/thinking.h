// What the search shows while it runs and after each iteration: the root
// moves as they are searched, each new best line (console block or xboard
// thinking line), the saved best lines, and the iteration report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/position.h"
#include "search/frame.h"

constexpr size_t THINKING_LINE_MAX = 2048;
constexpr size_t KIBITZ_LINE_MAX = 2048;

extern int64_t search_start_ms;  // clock_ms when the search started
extern char last_thinking_line[THINKING_LINE_MAX];
extern char kibitz_line[KIBITZ_LINE_MAX];
extern int32_t iid_counter;      // never counted

// mode 0: list the move about to be searched (console only); mode 1: the
// new best line. *listed counts the moves listed on the current line.
void print_thinking(int32_t score, int mode, uint32_t move, uint32_t* listed, position* pos);
// Keeps a copy of the variation table; when the stack is full the top
// element is overwritten, so the newest line is always on top.
void pvstack_push(uint32_t ply, int32_t score, uint32_t move, position* pos);
// The top element of pvstack, or nullptr when it is empty.
const pv_element* pvstack_top();

// The statistics block and the root line of an iteration. score_word is
// minus the root score; times in ms, both already at least 1.
void print_iteration_info(int32_t score_word, uint32_t iter_ms, uint32_t search_ms, uint32_t search_nodes,
                          int32_t prev_score_word);

// Builders of the texts above, for output and for tests. They write at most
// size bytes, always terminated, and return the length written.
size_t format_thinking_console(char* out, size_t size, int32_t score, const position* pos);
size_t format_thinking_xboard(char* out, size_t size, int32_t score, const position* pos);
size_t format_iteration_info(char* out, size_t size, int32_t score_word, uint32_t iter_ms, uint32_t search_ms,
                             uint32_t search_nodes, int32_t prev_score_word, const position* pos);
// One percentage of the report: 100 * count / denominator, 0 read as 1.
double report_share(uint64_t count, uint64_t denominator);
// The "cut-ht" integer percentage, in 64 bits.
uint32_t report_int_share(uint64_t count, uint64_t denominator);
