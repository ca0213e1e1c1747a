/*
 * Keeps one global note that the first failing step fills and outer steps leave alone until it is
 * cleared.
 */
#include "book/book_failure.h"

#include <cerrno>
#include <cstring>

#include "engine/logs.h"

book_failure_note book_failure;

void clear_book_failure() { book_failure = book_failure_note{}; }

int book_step_failed(const char* tag) {
  // Saved first, as the string work below may change errno.
  const int err = errno;
  if (book_failure.step.empty()) {
    std::string step = tag;
    while (!step.empty() && step.back() == '\n') step.pop_back();
    book_failure.step = step;
    book_failure.err = err;
  }
  log_error(tag, 1);
  return -1;
}

std::string book_error_text(int err) { return err == ENOMEM ? "memory ran out" : std::strerror(err); }

std::string book_failure_text() {
  if (book_failure.step.empty()) return "";
  return book_failure.err ? book_failure.step + ": " + book_error_text(book_failure.err) : book_failure.step;
}

int book_damage_found(const char* tag) {
  // A stale errno would otherwise be noted as this step's reason.
  errno = 0;
  return book_step_failed(tag);
}

int book_in_use(const char* tag) {
  // Read before the call below fills step, or in_use would stay false.
  const bool first = book_failure.step.empty();
  book_damage_found(tag);
  if (first) book_failure.in_use = true;
  return -1;
}
