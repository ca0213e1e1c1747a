// Whole reads and writes at an offset, and the syncs that make a written
// file and a renamed one reach the disk; shared by the book's files and the
// commit of an update.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

inline bool pread_all(int fd, void* buf, size_t n, off_t at) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n) {
    const ssize_t r = pread(fd, p, n, at);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += r;
  }
  return true;
}

inline bool pwrite_all(int fd, const void* buf, size_t n, off_t at) {
  auto* p = static_cast<const unsigned char*>(buf);
  while (n) {
    const ssize_t r = pwrite(fd, p, n, at);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += r;
  }
  return true;
}

inline bool fd_size(int fd, long long* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *size = st.st_size;
  return true;
}

inline bool path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The folder that holds a file.
inline std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folder entry of a created or renamed file reaches the disk only with
// the folder.
inline void sync_dir_of(const std::string& path) {
  const int fd = open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

inline bool sync_file(FILE* f) { return std::fflush(f) == 0 && fdatasync(fileno(f)) == 0; }
