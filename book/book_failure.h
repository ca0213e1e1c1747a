// Why the last book operation (opening, import, sort, closing) failed, for
// the one console line that reports it. "err.1" shows the whole chain of
// tags; the console shows the innermost link, which names the cause: the
// first step that failed and the system's error number at that step.
#pragma once

#include <string>

struct book_failure_note {
  std::string step;  // the failing step's tag without its newline; empty when none failed
  int err = 0;       // errno at that step, 0 when the system gave no reason
  bool in_use = false;  // the step gave up waiting for another run's lock
};
extern book_failure_note book_failure;

void clear_book_failure();

// Logs the tag as log_error does (with the current errno) and notes it as
// the cause unless an inner step already has. Returns -1.
int book_step_failed(const char* tag);

// The system's reason in the console's words: "memory ran out" for ENOMEM,
// else strerror.
std::string book_error_text(int err);

// "step: reason", or the step alone when the system gave none; empty when
// nothing failed.
std::string book_failure_text();

// The same for a step that failed on what it found in the files, not on a
// call the system refused: noted without an error number.
int book_damage_found(const char* tag);

// The same for a step that could not get its lock on the book in time:
// another run holds it.
int book_in_use(const char* tag);
