#include "book/book_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "book/file_io.h"

int book_lock_wait_ms = 3000;
book_pause_fn book_pause_hook = nullptr;

namespace {

long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// A lock is asked for without blocking and asked again until the wait is
// over: a blocking flock would have no bound.
int take(int fd, int how) {
  const long long give_up_at = now_ms() + book_lock_wait_ms;
  bool found_held = false;
  for (;;) {
    if (flock(fd, how | LOCK_NB) == 0) return BOOK_LOCKED;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return BOOK_LOCK_UNSUPPORTED;
    if (!found_held) {
      found_held = true;
      book_pause("busy");
    }
    if (now_ms() >= give_up_at) {
      errno = 0;
      return BOOK_LOCK_BUSY;
    }
    timespec pause = {0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

int lock_change(book_change_lock* l, const std::string& idx_path, const std::string& dat_path) {
  unlock_change(l);
  // dat's folder first, in every run, so that two runs never each hold
  // the folder the other waits for.
  const std::string dirs[2] = {dir_of(dat_path), dir_of(idx_path)};
  struct stat first {};
  for (int i = 0; i < 2; ++i) {
    const int fd = open(dirs[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      unlock_change(l);
      // A missing folder holds no book to guard: the opening fails and
      // names it.
      errno = 0;
      if (err == ENOENT || err == ENOTDIR) return BOOK_LOCKED;
      errno = err;
      return BOOK_LOCK_UNSUPPORTED;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && i == 1 && st.st_dev == first.st_dev && st.st_ino == first.st_ino) {
      close(fd);  // one folder holds both files
      break;
    }
    if (i == 0) first = st;
    l->folders[i] = fd;
    const int r = take(fd, LOCK_EX);
    if (r != BOOK_LOCKED) {
      const int err = errno;
      unlock_change(l);
      errno = err;
      return r;
    }
  }
  return BOOK_LOCKED;
}

void unlock_change(book_change_lock* l) {
  for (int& fd : l->folders) {
    if (fd >= 0) close(fd);  // closing the only descriptor drops the lock
    fd = -1;
  }
}

int lock_records(int dat_fd, int how) { return take(dat_fd, how); }

void unlock_records(int dat_fd) {
  const int err = errno;
  flock(dat_fd, LOCK_UN);
  errno = err;
}

void book_pause(const char* point) {
  if (book_pause_hook) book_pause_hook(point);
}
